#pragma once

#include "quorin/dnp3-common/runner.hpp"

namespace quorinDNP3 {

class Line;

// What is the same for all links.
struct Environment {
  const Program& program;
  boost::asio::io_context& io;
  unsigned log_filter;
  std::string tls_path;
};

// One configured link: its line and its enabled stations.
class ChannelConfig {
 public:
  // Throws on a faulty link. TLS files that do not load are logged, and leave the link without stations.
  ChannelConfig(const Json& link, const Environment& environment);
  ~ChannelConfig();

  bool enabled() const { return enable_; }
  bool has_stations() const { return !stations_.empty(); }

  void EnableStations();
  void DisableStations();

 private:
  void ReadStations(const Json& link, const Program& program, const LinkContext& context);

  bool enable_;
  std::unique_ptr<Line> line_;
  std::vector<std::unique_ptr<StationConfig>> stations_;
};

}  // namespace quorinDNP3
