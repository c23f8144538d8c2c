#include "quorin/connections_tracker.hpp"

#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <filesystem>
#include <string>

#include "quorin/record_conventions.hpp"

namespace quorin {
namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

constexpr const char* kDirectory = "/tmp/protocol_connections/";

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
  } catch (const pt::ptree_error&) {
    return false;
  }
}

}  // namespace

ConnectionsTracker::ConnectionsTracker(ConnectionType type, const std::string& name, std::string protocol,
                                       std::string device)
    : protocol_(std::move(protocol)), device_(std::move(device)), index_(count++) {
  init(type, name);
}

void ConnectionsTracker::init(ConnectionType type, const std::string& name) {
  fs::create_directory(kDirectory);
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

  // Readers must never see half a file. The leading dot keeps the temporary one out of their listings, and the process
  // id keeps it from that of a twin process that has taken the same file.
  const std::string temporary =
      kDirectory + ("." + fs::path(*file_path_).filename().string() + "." + std::to_string(::getpid()));
  try {
    pt::write_json(temporary, root);
    fs::rename(temporary, *file_path_);
  } catch (const std::runtime_error& error) {
    fs::remove(temporary, ignored);
    throw std::invalid_argument(std::string("Connection tracker file cannot be opened: ") + error.what());
  }
}

}  // namespace quorin
