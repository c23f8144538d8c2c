#include "link_layer.hpp"

#include <algorithm>
#include <exception>

#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"
#include "quorin/redis/message.hpp"
#include "response_framing.hpp"

namespace Modbus {

namespace colour = quorin::log::colour;

bool LinkLayer::BeginComm(std::uint8_t id) {
  stations_.at(id).enabled = true;
  return Start();
}

void LinkLayer::StopComm(std::uint8_t id) {
  stations_.at(id).enabled = false;
  if (std::any_of(stations_.begin(), stations_.end(), [](const auto& entry) { return entry.second.enabled; })) return;
  restart_timer_.Cancel();
  Stop();
}

void LinkLayer::RestartComm(std::uint8_t id) {
  restarted_by_ = id;
  restart_timer_.RestartAction(config_.comm_restart_delay, [this] { Start(); });
  Stop();
}

// Stations poll in the order in which they hear of the link. One that had it restarted hears last, or a dead unit
// whose next job is due by now would have it restarted again before any other got a turn.
void LinkLayer::LinkUp() {
  for (const auto& [id, entry] : stations_) {
    if (entry.enabled && id > restarted_by_) entry.station->OnLinkUp();
  }
  for (const auto& [id, entry] : stations_) {
    if (entry.enabled && id <= restarted_by_) entry.station->OnLinkUp();
  }
  restarted_by_ = -1;
}

void LinkLayer::LinkDown() {
  hold_timer_.Cancel();
  inter_frame_timer_.Cancel();
  waiting_.reset();
  received_.clear();
  for (const auto& [id, entry] : stations_) {
    if (entry.enabled) entry.station->OnLinkDown();
  }
}

void LinkLayer::Transmit(const ModbusFrame& frame, Milliseconds hold_time) {
  // The scheduler runs one job at a time, so a request that is still waiting now has been given up.
  waiting_ = {frame.FrameToMessage(config_.frame_type), hold_time};
  if (!hold_timer_.IsActive() && !inter_frame_timer_.IsActive()) HandOff();
}

void LinkLayer::HandOff() {
  if (!waiting_) return;
  const Request request = *std::exchange(waiting_, std::nullopt);
  // On a serial line, the start of an answer that never ended would swallow the answers that follow.
  if (!IsTcp()) received_.clear();
  hold_timer_.RestartAction(request.hold_time, [this] { HandOff(); });
  Write(request.bytes);
}

void LinkLayer::Receive(quorin::ByteView bytes) {
  received_.insert(received_.end(), bytes.begin(), bytes.end());
  while (!received_.empty()) {
    const Framed framed = ReadResponse(config_.frame_type, received_, [this](auto id) { return HasStation(id); });
    if (framed.size == 0) return;
    if (framed.frame) {
      QLOG_DEBUG(IsTcp() ? "TCP" : "SERIAL")
          << "RX: " << colour::kDimYellow << quorin::log::GetHexStr(received_) << colour::kReset;
    }
    received_.erase(received_.begin(), received_.begin() + framed.size);
    if (framed.frame) Deliver(*framed.frame);
  }
}

void LinkLayer::Deliver(const ModbusFrame& frame) {
  hold_timer_.Cancel();
  inter_frame_timer_.StartAction(config_.serial_delay, [this] { HandOff(); });
  if (waiting_ && !IsTcp()) {
    // With no transaction id to go by, the station would take it for the answer to a request that has not left yet.
    QLOG_WARN("MODBUS") << "Dropping a late response of station " << int{frame.address};
    return;
  }
  const Entry& entry = stations_.at(frame.address);
  try {
    if (entry.enabled) entry.station->OnReceive(frame);
  } catch (const quorin::redis::ConnectionError&) {
    // Losing Redis ends the collector, but not from inside this read: the link must read on for the answers to the
    // off writes that the stop sends.
    executor_.Post([lost = std::current_exception()] { std::rethrow_exception(lost); });
  } catch (const std::exception& error) {
    const std::string lead =
        IsTcp() ? "Error reading data: " : "Error passing data to station " + std::to_string(frame.address) + " : ";
    QLOG_WARN(IsTcp() ? "TCP" : "MODBUS")
        << colour::kDimRed << lead << error.what() << ", flushing read buffer ..." << colour::kReset;
    received_.clear();
  }
}

}  // namespace Modbus
