#pragma once

#include "quorin/bus/server.hpp"
#include "source_selector.hpp"

namespace clockmuxd {

// Sets the clock for the sources that may, watches the active one, and publishes whether the clock is synchronised.
class Service {
 public:
  Service(boost::asio::io_context& io, const Config& config);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  quorin::bus::Object BusObject();

 private:
  quorin::bus::Outcome SetTimeOfDay(const quorin::bus::Message& arguments);
  quorin::bus::Outcome AdjustTime(const quorin::bus::Message& arguments);
  quorin::bus::Outcome Status() const;

  void SynchronisedBy(const Source& source);
  void PublishStatus(bool synchronised);
  void RestartTimer();
  void Supervise();

  SourceSelector sources_;
  std::chrono::seconds period_;
  boost::asio::steady_timer timer_;
  bool is_synchronised_ = false;
};

}  // namespace clockmuxd
