#pragma once

#include <map>
#include <string>
#include <vector>

#include "quorin/field/number_format.hpp"
#include "quorin/json.hpp"

// The device model, read once from the JSON configuration. The constructors throw when a required key is missing or
// does not convert; a key that has a default falls back to it silently.
namespace quorin::fieldreader {

using quorin::Json;

// A device's options. The file may spell the keys in any case; look them up in upper case.
class Driver {
 public:
  explicit Driver(const Json& device);

  // T is std::string, int, unsigned, unsigned long (32 bits of it) or bool ("1" or "0"). Both throw
  // std::runtime_error for a value that does not convert, the first also for a missing key.
  template <typename T>
  T GetProperty(const std::string& key) const;

  template <typename T>
  T GetProperty(const std::string& key, T fallback) const {
    return options_.contains(key) ? GetProperty<T>(key) : fallback;
  }

  int GetPropertyHex(const std::string& key) const;
  bool PropertiesExist(const std::vector<std::string>& keys) const;

 private:
  std::map<std::string, std::string> options_;
};

struct PortSettings {
  PortSettings() = default;
  explicit PortSettings(const Json& source);

  std::string device = "other";  // the name of the port
  int scan_rate_ms = 10000;
  int poll_delay_ms = 200;
};

// One value in the answer to a job.
struct Tag {
  using NumberFormat = field::NumberFormat;

  Tag(const Json& tag, std::string todo_of_job);

  bool enable;
  NumberFormat number_format;
  std::string name;
  std::string todo;  // where the value is, in the handler's own syntax
  std::string job_todo;
  std::string input_topic;
  std::string output_topic;
  int select_ms;
  mutable int SN;                // a DLMS short name, which the handler may fill in once it has learnt it
  unsigned pulse_short_time_ms;  // 0: refused
  unsigned pulse_long_time_ms;
};

// One poll request.
struct Job {
  explicit Job(const Json& job);

  // Such a job talks to no device. It only names the topic of the device's communication status.
  bool IsDeviceStatus() const { return todo == "device_status"; }

  int retry_counter;
  std::string todo;  // the request, in the handler's own syntax
  std::string name;
  std::string output_topic;
  std::vector<Tag> tags;  // the enabled ones
};

// Checked and kept, but not acted on.
struct Command {
  explicit Command(const Json& command);

  int id;
  int block_alarm_id;
  int dev_id;
  std::string type;
  std::string todo;
  int timeout_ms;
  int delay_ms;
  int next_cmd;
};

struct Device {
  explicit Device(const Json& device);

  Driver driver;
  std::vector<Job> jobs;
  std::map<int, Command> commands;
  PortSettings port_settings;
  std::string alias;
  std::string name;
  bool enable;
  int protocol;
  std::string job_input_topic;  // the channel of raw requests; may be empty
};

struct Qim {
  explicit Qim(const std::string& path);
  explicit Qim(const Json& root);

  std::map<std::string, Device> devices;  // the enabled ones
};

}  // namespace quorin::fieldreader
