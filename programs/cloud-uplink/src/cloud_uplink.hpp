/*
 * Declares a daemon service that keeps its export devices in a std::list, whose elements never
 * move, because their callbacks hold pointers to the device itself.
 */
#pragma once

#include <list>

#include "device.hpp"
#include "quorin/daemon/daemon.hpp"

namespace cloud_uplink {

class CloudUplink : public quorin::daemon::Service {
 public:
  CloudUplink(boost::asio::io_context& io, const quorin::daemon::Config& config);

  void Start() override;
  void Stop() override;

 private:
  bool SharesRuntimeFolder(const IDevice& device) const;
  void DeliverRecords(std::chrono::steady_clock::time_point until);

  boost::asio::io_context& io_;
  std::list<IDevice> devices_;
};

}  // namespace cloud_uplink
