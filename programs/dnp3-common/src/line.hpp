#pragma once

#include <boost/asio/io_context.hpp>

#include "quorin/dnp3-common/keys.hpp"
#include "quorin/dnp3-common/peer_tracker.hpp"
#include "quorin/io/serial_config.hpp"
#include "quorin/lifetime.hpp"
#include "quorin/timer.hpp"
#include "quorin/tls/stream.hpp"

namespace quorinDNP3 {

// Runs a channel of the stack on the event loop, and keeps its socket or serial port open.
class Line : private dnp3::Port {
 public:
  Line(boost::asio::io_context& io, const dnp3::Logger& logger);

  dnp3::Channel& channel() { return channel_; }

  void Start();
  void Shutdown();

 protected:
  // Ends, sooner or later, in Opened or OpenFailed.
  virtual void Open() = 0;
  virtual void Close() = 0;

  void Opened();
  void OpenFailed(const std::string& reason);

  // Tells the stations, and waits for the next peer.
  void Disconnected(const std::string& reason);

  // The same, for a line that has to be opened again.
  void Lost(const std::string& reason);

  // Runs the step later, unless the line is shut down. There is one such step at a time.
  void After(dnp3::Duration delay, std::function<void()> step);

  const dnp3::Logger& logger() const { return logger_; }

 private:
  dnp3::TimePoint Now() const override;
  void Wake() override;
  void Poll();
  void Reopen();
  void SetState(const char* state) const;

  boost::asio::io_context& io_;
  dnp3::Logger logger_;
  dnp3::Channel channel_;
  quorin::Timer poll_timer_;
  quorin::Timer step_timer_;
  dnp3::TimePoint last_opening_;
  dnp3::Duration retry_delay_{};
  bool wake_posted_ = false;
  quorin::Lifetime lifetime_;
};

using TlsContext = std::optional<quorin::tls::Context>;

struct ServerSettings {
  std::string address;
  std::uint16_t port;
  std::vector<std::string> allowed_clients;
  PeerTracker tracker;
};

std::unique_ptr<Line> MakeClientLine(boost::asio::io_context& io, const dnp3::Logger& logger,
                                     quorin::tls::Target target, TlsContext tls);
std::unique_ptr<Line> MakeServerLine(boost::asio::io_context& io, const dnp3::Logger& logger, ServerSettings settings,
                                     TlsContext tls);
std::unique_ptr<Line> MakeSerialLine(boost::asio::io_context& io, const dnp3::Logger& logger,
                                     const quorin::io::SerialConfig& settings);

}  // namespace quorinDNP3
