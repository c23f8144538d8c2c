#include "link_handler.hpp"

#include "log_prefix.hpp"
#include "quorin/redis/client.hpp"

namespace quorin::iec103 {
namespace {

// A port that has gone away fails every read at once.
constexpr std::chrono::milliseconds kPauseAfterReadError(100);

}  // namespace

LinkHandler::LinkHandler(boost::asio::io_context& io, const StationConfig& config)
    : port_(io, config.serial), serial_delay_(config.serial_delay_ms), quiet_timer_(io), read_pause_(io) {}

bool LinkHandler::Start() {
  try {
    if (!port_.Open()) return false;
  } catch (const std::exception& error) {
    QLOG_ERROR(kLog) << "The port refuses its settings: " << error.what();
    return false;
  }
  Read();
  return true;
}

void LinkHandler::Stop() {
  lifetime_.Reset();
  quiet_timer_.Cancel();
  read_pause_.Cancel();
  port_.Close();
}

void LinkHandler::BindStation(int link_address, std::function<void()> transmitted,
                              std::function<void(const Frame&)> received) {
  stations_.emplace(link_address, Binding{std::move(transmitted), std::move(received)});
}

void LinkHandler::SendFrame(Bytes bytes, int link_address, int timeout_ms, bool front) {
  queue_.insert(front ? queue_.begin() : queue_.end(), {std::move(bytes), link_address, timeout_ms});
  if (!quiet_timer_.armed()) Write();
}

void LinkHandler::ClearTxQueue(int link_address) {
  std::erase_if(queue_, [&](const Outgoing& entry) { return entry.link_address == link_address; });
}

void LinkHandler::Write() {
  if (queue_.empty()) return;
  const Outgoing entry = std::move(queue_.front());
  queue_.pop_front();
  quiet_timer_.Start(std::chrono::milliseconds(entry.timeout_ms), [this] { Write(); });
  port_.Write(entry.bytes);
  if (const auto station = stations_.find(entry.link_address); station != stations_.end()) {
    station->second.transmitted();
  }
}

void LinkHandler::Read() {
  port_.Socket().async_read_some(boost::asio::buffer(received_),
                                 lifetime_.Guard([this](const boost::system::error_code& error, std::size_t count) {
                                   ReadCallback(error, count);
                                 }));
}

void LinkHandler::ReadCallback(const boost::system::error_code& error, std::size_t count) {
  if (error) return read_pause_.Start(kPauseAfterReadError, [this] { Read(); });
  assembler_.Append(ByteView(received_).first(count));
  try {
    while (const auto frame = assembler_.Next()) Deliver(*frame);
  } catch (const redis::ConnectionError&) {
    throw;
  } catch (const std::exception& failure) {
    QLOG_WARN(kLog) << "\033[2;31mError reading data: " << failure.what() << ", flushing read buffer ...";
    assembler_.Clear();
  }
  Read();
}

void LinkHandler::Deliver(const Frame& frame) {
  if (const auto station = stations_.find(frame.link_address); station != stations_.end()) {
    station->second.received(frame);
  }
  quiet_timer_.Start(serial_delay_, [this] { Write(); });
}

}  // namespace quorin::iec103
