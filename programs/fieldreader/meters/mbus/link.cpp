#include "meters/mbus/link.hpp"

#include <ctime>
#include <iostream>

#include "quorin/log/log.hpp"
#include "quorin/mbus/records.hpp"

namespace quorin::protocols {
namespace {

using mbus::Frame;

constexpr const char* kPrefix = "MBUS";
constexpr int kMaxEmptyReads = 3;

// Each byte of noise counts as a frame, so this is enough for the remains of four telegrams.
constexpr int kMaxPurgedFrames = 1024;
constexpr std::chrono::seconds kMaxPurgeTime{10};

bool IsPrimary(int address) { return address >= 0 && address <= 255; }

std::string InvalidAddress(int address) { return "invalid address " + std::to_string(address); }

Frame ShortFrame(std::uint8_t control, int address) {
  return {Frame::Type::kShort, control, static_cast<std::uint8_t>(address)};
}

Frame UserData(int address, int control_information, Bytes data = {}) {
  return {Frame::Type::kLong, mbus::kSndUd, static_cast<std::uint8_t>(address),
          static_cast<std::uint8_t>(control_information), std::move(data)};
}

// Asks for no more than the frame still lacks, so that nothing of the next one is taken.
Received ReceiveOne(mbus_handle& link, Frame& frame) {
  Bytes held;
  int empty_reads = 0;
  for (std::size_t wanted = 1; wanted > 0;) {
    const Bytes more = link.io->Read(wanted);
    if (more.empty() && !link.is_serial) {
      link.error = "M-Bus tcp transport layer connection closed by remote host.";
      return Received::kClosed;
    }
    if (more.empty() && held.empty()) return Received::kNothing;
    if (more.empty() && ++empty_reads == kMaxEmptyReads) {
      std::cout << "timeout" << std::endl;
      return MBUS_COMPLAIN(Received::kInvalid, "Timeout");
    }
    held.insert(held.end(), more.begin(), more.end());
    try {
      wanted = mbus::Parse(held, frame);
    } catch (const DecodeError&) {
      link.error = "M-Bus layer failed to parse data.";
      return Received::kInvalid;
    }
  }
  return Received::kFrame;
}

}  // namespace

void Complain(const char* signature, const std::string& text) { std::cerr << signature << ": " << text << std::endl; }

int mbus_context_set_option(mbus_handle& link, mbus_context_option option, long value) {
  const bool retries = option == mbus_context_option::kRetries;
  if (value < 0 || value > (retries ? 9 : 2)) return -1;
  if (retries) {
    link.max_retries = static_cast<int>(value);
  } else {
    link.echo_purge = static_cast<mbus_handle::EchoPurge>(value);
  }
  return 0;
}

int mbus_send_frame(mbus_handle& link, const Frame& frame) {
  if (!link.io) return MBUS_COMPLAIN(-1, "Invalid M-Bus handle for send.");
  Bytes bytes;
  try {
    bytes = mbus::Pack(frame);
  } catch (const std::length_error&) {
    link.error = "mbus_frame_pack failed";
    return link.is_serial ? MBUS_COMPLAIN(-1, link.error) : -1;
  }
  link.io->Write(bytes);
  if (!link.is_serial && link.on_send) link.on_send(bytes);
  return 0;
}

Received mbus_recv_frame(mbus_handle& link, Frame& frame) {
  if (!link.io) return MBUS_COMPLAIN(Received::kClosed, "Invalid M-Bus handle for receive.");
  Received result = ReceiveOne(link, frame);
  const auto kind = frame.FromMaster() ? mbus_handle::kDropFromMaster : mbus_handle::kDropFromSlave;
  if (result == Received::kFrame && kind == link.echo_purge) result = ReceiveOne(link, frame);
  frame.received_at = std::time(nullptr);
  return result;
}

bool mbus_purge_frames(mbus_handle& link) {
  const auto deadline = std::chrono::steady_clock::now() + kMaxPurgeTime;
  for (int count = 0; count < kMaxPurgedFrames; ++count) {
    Frame scratch;
    const Received result = mbus_recv_frame(link, scratch);
    if (result != Received::kFrame && result != Received::kInvalid) return count > 0;
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  return true;
}

int mbus_sendrecv_request(mbus_handle& link, int address, std::vector<Frame>& reply, int max_frames) {
  if (!IsPrimary(address)) return MBUS_COMPLAIN(1, InvalidAddress(address));
  Frame request = ShortFrame(mbus::kReqUd2 | mbus::kFcb, address);
  reply.clear();
  for (int retries = 0; retries <= link.max_retries;) {
    QLOG_DEBUG(kPrefix) << "Sending request frame";
    if (mbus_send_frame(link, request) != 0) return MBUS_COMPLAIN(-1, "failed to send mbus frame.");
    QLOG_DEBUG(kPrefix) << "Receiving response frame";
    Frame frame;
    const Received result = mbus_recv_frame(link, frame);
    if (result == Received::kClosed) return MBUS_COMPLAIN(1, "Failed to receive M-Bus response frame.");
    if (result == Received::kNothing) retries += MBUS_COMPLAIN(1, "No M-Bus response frame received.");
    if (result == Received::kInvalid) retries += MBUS_COMPLAIN(1, "Received invalid M-Bus response frame.");
    if (result != Received::kNothing) mbus_purge_frames(link);
    if (result != Received::kFrame) continue;

    mbus::Telegram telegram;
    try {
      telegram = mbus::Decode(frame);
    } catch (const DecodeError&) {
      return MBUS_COMPLAIN(1, "M-bus data parse error.");
    }
    reply.push_back(std::move(frame));
    if (!telegram.more_records_follow || std::ssize(reply) >= max_frames) {
      if (telegram.format == mbus::kVariableData) QLOG_DEBUG(kPrefix) << "No more frames";
      return 0;
    }
    QLOG_DEBUG(kPrefix) << "Eexpecting more frames";
    request.control ^= mbus::kFcb;
    retries = 0;
  }
  return 1;
}

int mbus_send_request_frame(mbus_handle& link, int address) {
  if (!IsPrimary(address)) return MBUS_COMPLAIN(-1, InvalidAddress(address));
  if (mbus_send_frame(link, ShortFrame(mbus::kReqUd2, address)) == 0) return 0;
  return MBUS_COMPLAIN(-1, "failed to send mbus frame.");
}

int mbus_send_ping_frame(mbus_handle& link, int address, bool purge) {
  if (!IsPrimary(address)) return MBUS_COMPLAIN(1, InvalidAddress(address));
  if (mbus_send_frame(link, ShortFrame(mbus::kSndNke, address)) != 0) {
    return MBUS_COMPLAIN(-1, "failed to send mbus frame.");
  }
  if (purge) mbus_purge_frames(link);
  return 0;
}

int mbus_send_select_frame(mbus_handle& link, const std::string& mask) {
  const std::optional<Frame> frame = mbus::SelectionFrame(mask);
  if (!frame) return MBUS_COMPLAIN(-1, "Failed to pack selection mbus frame.");
  return mbus_send_frame(link, *frame) == 0 ? 0 : MBUS_COMPLAIN(-1, "failed to send mbus frame.");
}

int mbus_send_application_reset_frame(mbus_handle& link, int address, int subcode) {
  constexpr int kApplicationReset = 0x50;
  if (!IsPrimary(address)) return MBUS_COMPLAIN(-1, InvalidAddress(address));
  if (subcode > 255) return MBUS_COMPLAIN(-1, "invalid subcode " + std::to_string(subcode));
  const Bytes data = subcode < 0 ? Bytes{} : Bytes{static_cast<std::uint8_t>(subcode)};
  if (mbus_send_frame(link, UserData(address, kApplicationReset, data)) == 0) return 0;
  return MBUS_COMPLAIN(-1, "failed to send mbus frame.");
}

int mbus_send_switch_baudrate_frame(mbus_handle& link, int address, long baudrate) {
  constexpr int kSet300Baud = 0xB8;  // each code after it doubles the rate
  if (!IsPrimary(address)) return MBUS_COMPLAIN(-1, InvalidAddress(address));
  for (int step = 0; step < 8; ++step) {
    if (baudrate != 300L << step) continue;
    if (mbus_send_frame(link, UserData(address, kSet300Baud + step)) == 0) return 0;
    return MBUS_COMPLAIN(-1, "failed to send mbus frame.");
  }
  return MBUS_COMPLAIN(-1, "invalid baudrate " + std::to_string(baudrate));
}

}  // namespace quorin::protocols
