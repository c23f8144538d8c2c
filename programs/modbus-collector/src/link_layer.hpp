#pragma once

#include <map>

#include "executor.hpp"
#include "link_config.hpp"
#include "scheduler.hpp"

namespace Modbus {

// A station, as its link sees it. Being told twice that the link is up, or down, is harmless.
class AppLayerIf {
 public:
  virtual ~AppLayerIf() = default;
  virtual void OnLinkUp() = 0;
  virtual void OnLinkDown() = 0;
  virtual void OnReceive(const ModbusFrame& frame) = 0;
};

// What a serial line and a TCP connection have in common: the stations on it, their scheduler, and the rule that a
// request goes out only `serial_delay` after the last answer, or when the last request's hold time has passed.
class LinkLayer {
 public:
  LinkLayer(boost::asio::io_context& io, const LinkConfig& config) : config_(config), executor_(io) {}
  virtual ~LinkLayer() = default;

  const std::string& Name() const { return config_.name; }
  const std::string& Endpoint() const { return config_.endpoint; }
  bool IsTcp() const { return config_.frame_type == FrameType::TCP; }
  ExecutorIf& executor() { return executor_; }
  ModbusCollector::MasterSchedulerBackend& scheduler() { return scheduler_; }

  bool HasStation(std::uint8_t id) const { return stations_.contains(id); }
  void AddMasterStation(std::uint8_t id, AppLayerIf& station) { stations_.emplace(id, Entry{&station}); }
  void RemoveStation(std::uint8_t id) { stations_.erase(id); }

  // The link is open from the first station's BeginComm to the last one's StopComm. False when it does not open.
  bool BeginComm(std::uint8_t id);
  // Why the link did not open, as the system said it.
  virtual std::string OpenFailure() const = 0;
  void StopComm(std::uint8_t id);

  // Closes the link, for all its stations, and opens it again after `comm_restart_delay`.
  void RestartComm(std::uint8_t id);

  // For a station that was told that the link is up. A missing answer is not reported: the station has its own timer.
  void Transmit(const ModbusFrame& frame, Milliseconds hold_time);

 protected:
  const LinkConfig& config() const { return config_; }

  void LinkUp();

  // Nothing that was queued or half received before is sent or used after.
  void LinkDown();

  void Receive(quorin::ByteView bytes);

 private:
  struct Entry {
    AppLayerIf* station;
    bool enabled = false;
  };
  struct Request {
    quorin::Bytes bytes;
    Milliseconds hold_time;
  };

  // Start on an open link tells stations that have come since whether it is up; Stop on a closed one does nothing.
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  virtual void Write(quorin::ByteView bytes) = 0;

  void HandOff();
  void Deliver(const ModbusFrame& frame);

  LinkConfig config_;
  Executor executor_;
  ModbusCollector::MasterSchedulerBackend scheduler_{executor_};
  std::map<std::uint8_t, Entry> stations_;
  int restarted_by_ = -1;
  quorin::Bytes received_;
  std::optional<Request> waiting_;
  TimerRef inter_frame_timer_{executor_};
  TimerRef hold_timer_{executor_};
  TimerRef restart_timer_{executor_};
};

}  // namespace Modbus
