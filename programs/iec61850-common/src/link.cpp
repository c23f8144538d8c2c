#include "quorin/iec61850-common/link.hpp"

namespace Iec61850 {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kCongestion = 64 * 1024;
constexpr auto kLinger = 1s;

}  // namespace

void Link::Start(Handlers handlers) {
  handlers_ = std::move(handlers);
  // MMS has no traffic of its own on a quiet link, so nothing else would notice a dead peer.
  stream_->KeepAlive(5s, 2s, 2);
  stream_->Start(handlers_.data,
                 [closed = handlers_.closed](const boost::system::error_code& error) { closed(error.message()); });
}

void Link::Send(quorin::ByteView bytes) {
  stream_->Write(bytes);
  if (draining_ || !Congested()) return;
  draining_ = true;
  stream_->Write({}, [this] {
    draining_ = false;
    if (handlers_.drained) handlers_.drained();
  });
}

bool Link::Congested() const { return draining_ || stream_->queued() >= kCongestion; }

void Link::Close(const std::string& reason) {
  const auto finish = [closed = handlers_.closed, reason] { closed(reason); };
  stream_->Write({}, finish);
  linger_.Start(kLinger, finish);
}

}  // namespace Iec61850
