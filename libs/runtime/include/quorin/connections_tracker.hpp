#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quorin {

// Keeps /tmp/protocol_connections/<name>-<index>-<TCP|SERIAL>, the JSON file that tells other software which peers
// are connected to a link. Copies write the same file, each from its own table. The file outlives the program.
// The file is for show: a folder that is full, read-only or not safe to write in never stops a link. What went wrong
// is logged, at most once a minute, and the next change tries again.
class ConnectionsTracker {
 public:
  enum ConnectionType { TCP, SERIAL };

  // Of the lines that tell why the file was not written.
  static constexpr const char* kLogPrefix = "TRACKER";

  // Has no file and writes nothing.
  ConnectionsTracker() = default;
  ConnectionsTracker(ConnectionType type, const std::string& name, std::string protocol = "", std::string device = "");

  // Chooses the file: the first that is free or that this device used in an earlier run.
  void init(ConnectionType type, const std::string& name);

  void set_device(std::string device) { device_ = std::move(device); }
  void set_protocol(std::string protocol) { protocol_ = std::move(protocol); }

  void connect(const std::string& peer);
  void disconnect(const std::string& peer);
  void disconnect_all();
  void flush_to_file() const;

  // Changes the table only. False when the peer already had that state.
  bool update_connection(const std::string& peer, bool connected);

 private:
  std::string FileName() const;
  void MakeFolder() const;
  void Report(const std::string& text) const;

  struct Peer {
    bool connected;
    std::int64_t changed;  // seconds since the epoch
  };

  std::map<std::string, Peer> connections_;
  std::string protocol_;
  std::string device_;
  std::string type_name_;
  int index_ = 0;
  std::shared_ptr<const std::string> file_path_;  // while it has an owner, no other tracker takes the name
  mutable std::optional<std::chrono::steady_clock::time_point> reported_;
  mutable int unreported_ = 0;
  mutable bool folder_missing_ = false;  // because it could not be made
};

}  // namespace quorin
