#include "inverters/sma_telegram_codec.hpp"

#include "inverters/flag_frame_codec.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/log/log.hpp"

namespace quorin::sma {
namespace {

constexpr std::uint16_t kProtocol = 0x4041;
constexpr std::size_t kSizeWithoutData = 15;
constexpr std::size_t kMostData = 255;

}  // namespace

Bytes CreateTelegram(const Telegram& telegram) {
  ByteWriter out;
  out.U16Be(kProtocol).U16Be(telegram.source).U16Be(telegram.destination);
  out.U8(telegram.control).U8(telegram.packet).U8(static_cast<std::uint8_t>(telegram.command)).Append(telegram.data);
  return flag_frame::Wrap(out.bytes());
}

Telegram ParseTelegram(ByteView wire) {
  const Bytes frame = flag_frame::DestuffBytes(wire, flag_frame::Escapes::kAnyByte);
  if (frame.size() < kSizeWithoutData) throw DecodeError("Telegram is incomplete");
  if (frame.size() > kSizeWithoutData + kMostData) throw DecodeError("Telegram is too long");
  if (const flag_frame::Fcs fcs = flag_frame::ReadFcs(frame); fcs.received != fcs.calculated) {
    QLOG_INFO(kPrefix) << "FCS didn't match. rx: " << fcs.received << " vs calculated: " << fcs.calculated;
    throw DecodeError("Invalid FCS");
  }

  ByteReader in(frame);
  in.Skip(flag_frame::kHeadSize + sizeof kProtocol);
  Telegram telegram;
  telegram.source = in.U16Be();
  telegram.destination = in.U16Be();
  telegram.control = in.U8();
  telegram.packet = in.U8();
  telegram.command = Command{in.U8()};
  telegram.data = ToBytes(in.Take(frame.size() - kSizeWithoutData));
  return telegram;
}

}  // namespace quorin::sma
