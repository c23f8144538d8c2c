#pragma once

#include "quorin/daemon/daemon.hpp"
#include "quorin/dnp3-common/keys.hpp"
#include "quorin/dnp3-common/peer_tracker.hpp"

// Everything round the stations, which is the same in both programs.
namespace quorinDNP3 {

// What a station is told of its link.
struct LinkContext {
  boost::asio::io_context& io;
  dnp3::Channel& channel;
  ConnectionType connection;
  std::string host;  // or the serial device
  unsigned log_filter;
};

// A configured master or outstation, with its Redis side.
class StationConfig {
 public:
  virtual ~StationConfig() = default;

  virtual bool enabled() const = 0;
  virtual const std::string& name() const = 0;
  virtual dnp3::Station& stack() = 0;

  // Before the line opens, and before it closes for good.
  virtual void Enable() = 0;
  virtual void Disable() = 0;
};

struct Program {
  const char* name;
  bool listens;  // TCP and TLS links are servers

  // The second key of the links counts only when the first is absent.
  const char* links_key;
  const char* other_links_key;
  const char* stations_key;

  // In the log, before the reason.
  const char* link_failure_lead;
  const char* run_failure_lead;

  std::unique_ptr<StationConfig> (*make_station)(const Json& node, const LinkContext& link);
};

int Main(const Program& program, int argc, const char* const* argv);

}  // namespace quorinDNP3
