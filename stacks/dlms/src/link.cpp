/*
 * Carries APDUs over either the wrapper or HDLC. With the wrapper each APDU is one packet and no
 * connection state is needed. With HDLC, ConnectRequest and its acknowledgement come first, then
 * Send cuts an APDU into numbered frames, and Receive feeds incoming frames through OnFrame until
 * one of them means something to the caller. The sequence numbers, the segments gathered so far
 * and the idle count are shared by both directions, so only one request can be under way at a
 * time.
 */
#include "quorin/dlms/link.hpp"

#include <algorithm>

#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::dlms {
namespace {

constexpr std::uint8_t kRequestLlc[] = {0xE6, 0xE6, 0x00};
constexpr std::size_t kLlcSize = sizeof kRequestLlc;
constexpr std::uint16_t kWrapperVersion = 1;
constexpr std::size_t kWrapperHeader = 8;
constexpr std::size_t kLargestApdu = 0xFFFF;
constexpr int kMaxIdlePolls = 16;

// Gives the APDU once its last segment is in.
std::optional<Bytes> Reassemble(Bytes& segments, const hdlc::Frame& frame) {
  segments.insert(segments.end(), frame.information.begin(), frame.information.end());
  // Beyond the limit a segmented frame no longer waits for more and fails below instead, so a
  // transfer without end cannot fill the memory.
  if (frame.segmented && segments.size() <= kLargestApdu + kLlcSize) return std::nullopt;
  // Emptied before anything can throw, so that the next APDU starts afresh.
  const Bytes whole = std::exchange(segments, {});
  ByteReader in(whole);
  if (frame.segmented || in.U8() != 0xE6) throw DecodeError("Not an APDU");
  in.Skip(kLlcSize - 1);
  return ToBytes(in.Rest());
}

}  // namespace

Link::Link(Interface interface, std::uint32_t client, std::uint32_t server)
    : interface_(interface), client_(hdlc::Address::Of(client)), server_(hdlc::Address::Of(server)) {}

Message Link::ConnectRequest() {
  // The wrapper has no connection of its own, and an empty message says that there is nothing to
  // send.
  if (interface_ == Interface::kWrapper) return {};
  *this = Link(interface_, client_.value, server_.value);
  // Has to follow the reset, which would overwrite it. The reset also starts the sequence numbers
  // over, as SNRM does on the meter's side.
  state_ = State::kConnecting;
  return {Frame(hdlc::kSnrm)};
}

Message Link::DisconnectRequest() {
  if (state_ != State::kUp) return {};
  state_ = State::kDisconnecting;
  return {Frame(hdlc::kDisc)};
}

std::vector<Message> Link::Send(const Message& apdu) {
  ByteWriter out;
  if (interface_ == Interface::kWrapper) {
    out.U16Be(kWrapperVersion).UintBe(client_.value, 2).UintBe(server_.value, 2).UintBe(apdu.bytes.size(), 2);
    Message message{out.Append(apdu.bytes).Release()};
    if (apdu.secret_at) message.secret_at = kWrapperHeader + *apdu.secret_at;
    return {message};
  }

  // A view into out, which must not change while the frames are cut. It holds at least the LLC
  // bytes, so there is at least one frame.
  const ByteView all = out.Append(kRequestLlc).Append(apdu.bytes).bytes();
  std::vector<Message> frames;
  for (std::size_t begin = 0, end = 0; begin < all.size(); begin = end) {
    end = std::min(all.size(), begin + send_limit_);
    // The upper three bits name the frame expected next, bits 1 to 3 number this one. Both numbers
    // run from 0 to 7.
    const auto control = static_cast<std::uint8_t>(receive_sequence_ << 5 | hdlc::kFinal | send_sequence_ << 1);
    send_sequence_ = (send_sequence_ + 1) % 8;
    Message frame{Frame(control, all.subspan(begin, end - begin), end < all.size())};
    if (apdu.secret_at && *apdu.secret_at + kLlcSize < end) {
      constexpr std::size_t kTrailer = 3;
      // Counts back from the end of the frame, over two check bytes and the flag, as the secret
      // reaches to the end of the APDU. With one-byte addresses, 35 bytes in one frame and a
      // secret at 16, the frame has 46 bytes and the secret starts at 46 - 3 - (35 - 19) = 27. A
      // later segment is secret from its first information byte.
      frame.secret_at = frame.bytes.size() - kTrailer - (end - std::max(begin, *apdu.secret_at + kLlcSize));
    }
    frames.push_back(std::move(frame));
  }
  // The meter confirms each segment but the last, which it answers.
  unacknowledged_segments_ = frames.size() - 1;
  idle_polls_ = 0;
  segments_.clear();
  return frames;
}

Message Link::ReceiverReady() const { return {Frame(static_cast<std::uint8_t>(receive_sequence_ << 5 | hdlc::kRr))}; }

Link::Event Link::Receive(Bytes& buffer) {
  if (interface_ == Interface::kWrapper) return ReceiveWrapped(buffer);
  while (const auto frame = hdlc::TakeFrame(buffer)) {
    // This also drops our own frames, which a two-wire line or an optical head hands back.
    if (frame->destination.value != client_.value || !server_.Covers(frame->source)) continue;
    if (Event event = OnFrame(*frame); event.kind != Event::kNothing) return event;
  }
  return {};
}

Bytes Link::Frame(std::uint8_t control, ByteView information, bool segmented) const {
  return hdlc::Encode({server_, client_, control, segmented, ToBytes(information)});
}

Link::Event Link::ReceiveWrapped(Bytes& buffer) const {
  if (buffer.size() < kWrapperHeader) return {};
  ByteReader in(buffer);
  if (in.U16Be() != kWrapperVersion) throw DecodeError("Not a wrapper frame");
  const std::uint16_t source = in.U16Be();
  const std::uint16_t destination = in.U16Be();
  const std::size_t length = in.U16Be();
  // Nothing has been removed yet, so the next call reads the header again.
  if (in.remaining() < length) return {};
  // Send writes only the low 16 bits of the addresses, so only those can come back. Packets
  // between other addresses are passed on as unsolicited and not taken for the answer.
  const bool ours = source == (server_.value & 0xFFFF) && destination == (client_.value & 0xFFFF);
  Event event{ours ? Event::kApdu : Event::kUnsolicited, ToBytes(in.Take(length))};
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(in.position()));
  return event;
}

Link::Event Link::OnFrame(const hdlc::Frame& frame) {
  // With the final bit forced on, one comparison fits a frame with or without it.
  const std::uint8_t control = frame.control | hdlc::kFinal;
  if (control == hdlc::kUi) return OnUnsolicited(frame);
  if (control == hdlc::kFrmr) return {Event::kRejected};
  if (control == hdlc::kDm) {
    // The same frame confirms a disconnection we asked for, but otherwise tells that the meter has
    // dropped the connection.
    return {std::exchange(state_, State::kDown) == State::kDisconnecting ? Event::kAcknowledged : Event::kDisconnected};
  }
  if (control == hdlc::kUa && (state_ == State::kConnecting || state_ == State::kDisconnecting)) {
    // Must come before the change of state that the condition looks at.
    if (state_ == State::kConnecting) send_limit_ = hdlc::ReceiveLimitOf(frame.information);
    state_ = state_ == State::kConnecting ? State::kUp : State::kDown;
    return {Event::kAcknowledged};
  }

  const bool supervisory = (control & 3) == 1;
  if (supervisory && (control & 0x1F) != hdlc::kRr) return {Event::kRejected};
  if (state_ != State::kUp) return {};
  if (!supervisory) return (control & 1) == 0 ? OnInformation(frame) : Event{};
  // The same frame has two meanings: while segments are outstanding it asks for the next one,
  // afterwards it only says that the meter is still busy.
  if (unacknowledged_segments_ > 0) {
    --unacknowledged_segments_;
    return {Event::kAcknowledged};
  }
  // The meter has the request, but no answer yet.
  if (++idle_polls_ > kMaxIdlePolls) throw DecodeError("The meter gives no answer");
  return {Event::kMore};
}

Link::Event Link::OnInformation(const hdlc::Frame& frame) {
  // A repeat, as a resent request brings about. Taking it would shift every answer by one request.
  if ((frame.control >> 1 & 7u) != receive_sequence_) return {};
  // Moves on before reassembly, so a frame with unusable content still counts as received.
  receive_sequence_ = (receive_sequence_ + 1) % 8;
  if (frame.information.empty() && ++idle_polls_ > kMaxIdlePolls) throw DecodeError("The meter gives no answer");
  if (auto apdu = Reassemble(segments_, frame)) return {Event::kApdu, std::move(*apdu)};
  // The final bit gives the turn back to us, and the caller has to ask for more. Without it
  // further frames follow unasked.
  return {(frame.control & hdlc::kFinal) != 0 ? Event::kMore : Event::kNothing};
}

Link::Event Link::OnUnsolicited(const hdlc::Frame& frame) {
  try {
    // Has its own buffer, so a notification between two segments of an answer does not get mixed
    // into it.
    if (auto apdu = Reassemble(unsolicited_segments_, frame)) return {Event::kUnsolicited, std::move(*apdu)};
  } catch (const DecodeError&) {
    // No reason to fail the request that is under way.
  }
  return {};
}

}  // namespace quorin::dlms
