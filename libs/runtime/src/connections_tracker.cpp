#include "quorin/connections_tracker.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "quorin/process/unique_fd.hpp"

#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin {
namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

constexpr const char* kDirectory = "/tmp/protocol_connections/";
constexpr const char* kPrefix = ConnectionsTracker::kLogPrefix;
// A full /tmp stays full for a while, and every change of every link would say so again.
constexpr auto kQuietTime = std::chrono::minutes(1);

int count = 0;

std::weak_ptr<const std::string>& OwnerOf(const std::string& path) {
  static std::map<std::string, std::weak_ptr<const std::string>> owners;
  return owners[path];
}

bool BelongsToAnotherDevice(const std::string& path, const std::string& device) {
  try {
    pt::ptree file;
    pt::read_json(path, file);
    return file.get("device", "") != device;
  } catch (const std::runtime_error&) {
    // Not JSON, or not even readable, such as a folder: not a file of another link.
    return false;
  }
}

// Writes all of the text, or throws with the cause.
void WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::system_error(written < 0 ? errno : ENOSPC, std::generic_category());
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace

ConnectionsTracker::ConnectionsTracker(ConnectionType type, const std::string& name, std::string protocol,
                                       std::string device)
    : protocol_(std::move(protocol)), device_(std::move(device)), index_(count++) {
  init(type, name);
}

void ConnectionsTracker::init(ConnectionType type, const std::string& name) {
  std::error_code error;
  fs::create_directory(kDirectory, error);
  if (error) Report(std::string("Connection tracker folder cannot be made: ") + kDirectory + ": " + error.message());
  type_name_ = type == TCP ? "TCP" : "SERIAL";
  file_path_.reset();
  const auto path = [&] { return kDirectory + name + "-" + std::to_string(index_) + "-" + type_name_; };
  while (!OwnerOf(path()).expired() || BelongsToAnotherDevice(path(), device_)) ++index_;
  file_path_ = std::make_shared<const std::string>(path());
  OwnerOf(*file_path_) = file_path_;
}

void ConnectionsTracker::connect(const std::string& peer) {
  if (update_connection(peer, true)) flush_to_file();
}

void ConnectionsTracker::disconnect(const std::string& peer) {
  if (update_connection(peer, false)) flush_to_file();
}

void ConnectionsTracker::disconnect_all() {
  for (const auto& entry : connections_) update_connection(entry.first, false);
  flush_to_file();
}

bool ConnectionsTracker::update_connection(const std::string& peer, bool connected) {
  const auto known = connections_.find(peer);
  if (known != connections_.end() && known->second.connected == connected) return false;
  connections_[peer] = {connected, static_cast<std::int64_t>(NowMs() / 1000)};
  return true;
}

void ConnectionsTracker::flush_to_file() const {
  std::error_code ignored;
  if (!file_path_ || !fs::is_directory(kDirectory, ignored)) return;

  pt::ptree hosts, timestamps;
  for (const auto& [name, peer] : connections_) {
    hosts.push_back({name, pt::ptree(peer.connected ? "true" : "false")});
    timestamps.push_back({name, pt::ptree(std::to_string(peer.changed))});
  }
  pt::ptree root;
  root.put("device", device_);
  root.put("protocol", protocol_);
  root.put("type", type_name_);
  root.put_child("hosts", hosts);
  root.put_child("timestamps", timestamps);

  std::ostringstream text;
  pt::write_json(text, root);

  // Readers must never see half a file. The leading dot keeps the temporary one out of their listings, and the process
  // id keeps it from that of a twin process that has taken the same file.
  const std::string temporary =
      kDirectory + ("." + fs::path(*file_path_).filename().string() + "." + std::to_string(::getpid()));
  try {
    UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) throw std::system_error(errno, std::generic_category());
    WriteAll(file.get(), text.str());
    if (::close(file.release()) != 0) throw std::system_error(errno, std::generic_category());
    if (::rename(temporary.c_str(), file_path_->c_str()) != 0) throw std::system_error(errno, std::generic_category());
  } catch (const std::system_error& error) {
    ::unlink(temporary.c_str());
    Report("Connection tracker file cannot be opened: " + *file_path_ + ": " + std::strerror(error.code().value()));
  }
}

void ConnectionsTracker::Report(const std::string& text) const {
  const auto now = std::chrono::steady_clock::now();
  if (reported_ && now - *reported_ < kQuietTime) {
    ++unreported_;
    return;
  }
  QLOG_ERROR(kPrefix) << text
                      << (unreported_ == 0 ? ""
                                           : " (and " + std::to_string(unreported_) + " more since the last report)");
  reported_ = now;
  unreported_ = 0;
}

}  // namespace quorin
