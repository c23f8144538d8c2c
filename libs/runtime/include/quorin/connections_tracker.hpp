#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace quorin {

// Keeps /tmp/protocol_connections/<name>-<index>-<TCP|SERIAL>, the JSON file that tells other software which peers
// are connected to a link. Copies write the same file, each from its own table. The file outlives the program.
class ConnectionsTracker {
 public:
  enum ConnectionType { TCP, SERIAL };

  // Has no file and writes nothing.
  ConnectionsTracker() = default;
  ConnectionsTracker(ConnectionType type, const std::string& name, std::string protocol = "", std::string device = "");

  // Chooses the file: the first that is free or that this device used in an earlier run.
  void init(ConnectionType type, const std::string& name);

  void set_device(std::string device) { device_ = std::move(device); }
  void set_protocol(std::string protocol) { protocol_ = std::move(protocol); }

  // These throw std::invalid_argument when the file cannot be written.
  void connect(const std::string& peer);
  void disconnect(const std::string& peer);
  void disconnect_all();
  void flush_to_file() const;

  // Changes the table only. False when the peer already had that state.
  bool update_connection(const std::string& peer, bool connected);

 private:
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
};

}  // namespace quorin
