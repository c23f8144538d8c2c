#include "quorin/dnp3/station.hpp"

#include <algorithm>

namespace quorin::dnp3 {
namespace {

constexpr Duration kLinkTimeout = std::chrono::seconds(2);

bool IsWellFormed(const LinkFrame& frame) {
  using enum LinkFunction;
  // In a secondary frame the place of FCV is taken by DFC.
  if (frame.function < RESET_LINK) return frame.data.empty();
  const bool counted = frame.function == TEST_LINK || frame.function == CONFIRMED_USER_DATA;
  const bool has_data = frame.function == UNCONFIRMED_USER_DATA || frame.function == CONFIRMED_USER_DATA;
  return frame.fcv == counted && frame.data.empty() != has_data;
}

}  // namespace

Station::Station(Channel& channel, Role role, const LinkSettings& link, std::size_t max_rx_fragment, Logger logger)
    : channel_(channel),
      role_(role),
      link_(link),
      logger_(std::move(logger)),
      reassembler_(std::min(max_rx_fragment, kMaxFragment)) {}

void Station::ResetLink() {
  segmenter_ = {};
  reassembler_.Reset();
  expected_fcb_.reset();
  quiet_since_ = Now();
  link_status_due_ = kNever;
}

void Station::OnFrame(const LinkFrame& frame) {
  if (!IsWellFormed(frame)) return Warn("Ignoring a malformed frame: " + Describe(frame));
  quiet_since_ = Now();
  switch (frame.function) {
    case LinkFunction::RESET_LINK:
      expected_fcb_ = true;
      return SendFrame(LinkFunction::ACK);
    case LinkFunction::TEST_LINK:
      AcknowledgeCounted(frame);
      return;
    case LinkFunction::CONFIRMED_USER_DATA:
      if (AcknowledgeCounted(frame)) OnSegment(frame.data);
      return;
    case LinkFunction::UNCONFIRMED_USER_DATA:
      return OnSegment(frame.data);
    case LinkFunction::REQUEST_LINK_STATUS:
      return SendFrame(LinkFunction::LINK_STATUS);
    case LinkFunction::LINK_STATUS:
      if (std::exchange(link_status_due_, kNever) != kNever) OnKeepAlive(true);
      return;
    default:
      return Warn("Ignoring an unexpected frame: " + Describe(frame));
  }
}

// True for a new frame. One with the old FCB is a repeat, whose acknowledgement was lost.
bool Station::AcknowledgeCounted(const LinkFrame& frame) {
  if (!expected_fcb_) {
    Warn("Ignoring a confirmed frame before the link was reset");
    return false;
  }
  SendFrame(LinkFunction::ACK);
  return std::exchange(*expected_fcb_, !frame.fcb) == frame.fcb;
}

void Station::OnSegment(ByteView segment) {
  if (logger_.Wants(trace::kTransportRx)) logger_.Log(trace::kTransportRx, DescribeSegment(segment));
  Apdu apdu;
  try {
    const std::optional<Bytes> fragment = reassembler_.Add(segment);
    if (!fragment) return;
    apdu = DecodeApdu(*fragment);
  } catch (const DecodeError& error) {
    return Warn(std::string("Dropping a fragment: ") + error.what());
  }
  Trace(apdu, trace::kAppHeaderRx, trace::kAppObjectRx, trace::kAppHexRx);
  OnApdu(apdu);
}

void Station::Send(const Apdu& apdu) {
  Trace(apdu, trace::kAppHeaderTx, trace::kAppObjectTx, trace::kAppHexTx);
  const ApduHeader header = EncodeHeader(apdu);
  segmenter_.Split(header.view(), apdu.objects, [this](ByteView segment) {
    if (logger_.Wants(trace::kTransportTx)) logger_.Log(trace::kTransportTx, DescribeSegment(segment));
    SendFrame(LinkFunction::UNCONFIRMED_USER_DATA, segment);
  });
}

void Station::SendFrame(LinkFunction function, ByteView data) {
  channel_.Send({function, role_ == Role::kMaster, link_.remote_address, link_.local_address}, data);
}

TimePoint Station::KeepAliveDeadline() const {
  if (link_status_due_ != kNever || link_.keep_alive <= Duration::zero()) return link_status_due_;
  return quiet_since_ + link_.keep_alive;
}

void Station::PollKeepAlive() {
  const TimePoint now = Now();
  if (now < KeepAliveDeadline()) return;
  if (std::exchange(link_status_due_, kNever) != kNever) {
    Warn("No answer to the link status request");
    return OnKeepAlive(false);
  }
  quiet_since_ = now;
  link_status_due_ = now + kLinkTimeout;
  SendFrame(LinkFunction::REQUEST_LINK_STATUS);
}

void Station::Trace(const Apdu& apdu, unsigned header_kind, unsigned object_kind, unsigned hex_kind) const {
  if (logger_.Wants(hex_kind)) logger_.Log(hex_kind, ToHex(EncodeApdu(apdu), " "));
  if (logger_.Wants(header_kind)) logger_.Log(header_kind, Describe(apdu));
  if (!logger_.Wants(object_kind)) return;
  try {
    for (const ObjectBlock& block : ReadBlocks(apdu)) logger_.Log(object_kind, Describe(block));
  } catch (const DecodeError& error) {
    logger_.Log(object_kind, error.what());
  }
}

}  // namespace quorin::dnp3
