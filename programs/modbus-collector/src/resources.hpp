#pragma once

#include <memory>
#include <vector>

#include "master_station.hpp"
#include "quorin/daemon/json.hpp"

namespace Modbus {

// All links and stations of the configuration.
class Resources {
 public:
  // Throws only when there is no "links". A faulty element is logged and ends the walk; what came before it stays.
  void AddConfig(boost::asio::io_context& io, const quorin::daemon::Json& root);

  // False, with the reason logged and kept in start_failure(), at the first station that does not start.
  bool StartMasters();
  const std::string& start_failure() const { return start_failure_; }

  // Ends the pulses under way with their off writes first, where the links are up: the event loop runs meanwhile, for
  // as long as an off write waits, at most for the longest of the stations' bounds.
  void StopMasters(boost::asio::io_context& io);

 private:
  void AddLink(boost::asio::io_context& io, const quorin::daemon::Json& element);

  std::vector<std::unique_ptr<LinkLayer>> links_;
  std::vector<std::unique_ptr<ModbusCollector::MasterStation>> stations_;  // destroyed before their links
  std::string start_failure_;
};

}  // namespace Modbus
