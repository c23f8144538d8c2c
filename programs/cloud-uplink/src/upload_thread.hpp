#pragma once

#include <regex.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "quorin/timer.hpp"
#include "settings.hpp"

namespace cloud_uplink {

inline constexpr const char* kUploadPrefix = "UPLOAD";

// Sends the archives of the tag folder in the order of their names, and deletes each that the server has taken. It is
// no thread: a pass is one handler of the event loop, which stands still meanwhile.
class IUploadThread {
 public:
  IUploadThread(boost::asio::io_context& io, const Settings& settings);
  virtual ~IUploadThread();

  // The first pass runs at once.
  void Start() { Callback(); }
  void Stop() { timer_.Cancel(); }

 protected:
  // True when the file is done with and may be deleted. `file` is the archive, open for reading.
  virtual bool UploadFile(const std::string& name, std::int64_t duid, std::FILE* file) = 0;

  std::string PathOf(const std::string& name) const { return settings_.tag_folder + "/" + name; }
  const Settings& settings() const { return settings_; }

 private:
  void Callback();
  void UploadFiles();
  std::optional<std::int64_t> DuidOf(const std::string& name) const;
  void SetAside(const std::string& path, const std::string& what);
  void LeaveAlone(const std::string& path, const std::string& why);

  const Settings& settings_;
  quorin::Timer timer_;
  regex_t pattern_{};
  std::set<std::string> left_alone_;  // told of once, as are those that could not be set aside
};

// The worker for the scheme of the device's URL.
std::unique_ptr<IUploadThread> MakeUploadThread(boost::asio::io_context& io, const Settings& settings);

}  // namespace cloud_uplink
