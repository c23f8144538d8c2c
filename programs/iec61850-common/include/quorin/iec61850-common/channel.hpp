#pragma once

#include "quorin/daemon/daemon.hpp"
#include "quorin/iec61850-common/config_reading.hpp"

namespace Iec61850 {

inline constexpr const char* kVersion = "1.0.7";
inline constexpr const char* kLinkLog = "IEC61850";
inline constexpr const char* kCommandLog = "COMMAND";

class LogicalDeviceConfig;

// One client connection or one server.
class IChannel {
 public:
  virtual ~IChannel() = default;

  virtual void AddLogicalDevice(const LogicalDeviceConfig& device) = 0;
  // A channel that fails to start has logged why, and stays idle. If it lacked Redis, it starts once that is there.
  virtual bool Start() = 0;
  virtual void Stop() = 0;
};

using Resources = std::vector<std::unique_ptr<IChannel>>;

// Runs the channels of a program. They start after the ready file is written, and none depends on another.
class Iec61850Manager : public quorin::daemon::Service {
 public:
  explicit Iec61850Manager(Resources channels) : channels_(std::move(channels)) {}

  void Launch() override;
  void Stop() override;

 private:
  Resources channels_;
};

// What the frames of both programs have in common.
quorin::daemon::Description DescribeProgram(const std::string& name, const std::string& log_prefix);

// Runs `read`; a failure in it ends the program as a fault of the configuration file.
template <typename Read>
auto BlamingTheFile(const Read& read) {
  try {
    return read();
  } catch (const std::exception& error) {
    throw quorin::daemon::StartError(std::string("Configuration file failure: ") + error.what(), 2);
  }
}

}  // namespace Iec61850
