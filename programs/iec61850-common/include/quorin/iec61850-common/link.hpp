#pragma once

#include "quorin/iec61850-common/timer.hpp"
#include "quorin/tls/stream.hpp"

namespace Iec61850 {

// From the first TCP segment to the open MMS association.
inline constexpr std::chrono::seconds kConnectTimeout(10);

// A TCP or TLS connection as the stack's wire.
class Link : public quorin::iec61850::Wire {
 public:
  struct Handlers {
    std::function<void(quorin::ByteView)> data;
    std::function<void()> drained;                          // the congestion is over
    std::function<void(const std::string& reason)> closed;  // is to destroy the link
  };

  Link(boost::asio::io_context& io, std::unique_ptr<quorin::tls::Stream> stream)
      : stream_(std::move(stream)), linger_(io) {}

  quorin::tls::Stream& stream() { return *stream_; }

  // To be called once the stream is connected.
  void Start(Handlers handlers);

  void Send(quorin::ByteView bytes) override;
  bool Congested() const override;
  void Close(const std::string& reason) override;

 private:
  std::unique_ptr<quorin::tls::Stream> stream_;
  Timer linger_;
  Handlers handlers_;
  bool draining_ = false;
};

}  // namespace Iec61850
