/*
 * Hands the input, less its first byte, to one of the inverter decoders in a table. Some entries
 * first split the bytes into a decoder's parameters and data, or build a frame around them. A
 * std::runtime_error counts as an ordinary refusal, so a run fails only on a crash, another
 * exception or a broken Require.
 */
#include <sstream>

#include "inverters/aurora_codec.hpp"
#include "inverters/comlynx_codec.hpp"
#include "inverters/delta_codec.hpp"
#include "inverters/diehl_codec.hpp"
#include "inverters/flag_frame_codec.hpp"
#include "inverters/ginlong_codec.hpp"
#include "inverters/kostal_codec.hpp"
#include "inverters/powerone_codec.hpp"
#include "inverters/sma_channels_codec.hpp"
#include "inverters/sma_telegram_codec.hpp"
#include "inverters/vbus_codec.hpp"
#include "inverters/vestas_codec.hpp"
#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/log/log.hpp"

namespace quorin {
namespace {

// A trap is no exception, so the catch at the entry point cannot swallow it.
void Require(bool condition) {
  if (!condition) __builtin_trap();
}

void Comlynx(ByteView wire) {
  const auto frame = comlynx::Frame::Parse(wire);
  std::ostringstream() << frame << comlynx::Frame::IsWhole(wire);
  comlynx::CanMessage::Parse(frame.data).GetNumeric();
}

void SmaValues(ByteView bytes) {
  ByteReader in(bytes);
  // Braced initialisers are evaluated from left to right, so the fields take their bytes from the
  // reader in this order.
  const sma::SmaNetChannel channel{.index = in.U8(), .type = in.U8(), .format = in.U16Be()};
  const sma::Reply reply{in.U8() % 2};
  get_channel_value(channel, in.Rest(), 100, reply);
}

void TagValues(ByteView bytes) {
  ByteReader in(bytes);
  field::NumberFormat format;
  // The remainder keeps the cast within 0 to 3. The size below is not limited, and neither are the
  // range's numbers.
  format.kind = static_cast<field::NumberFormat::Kind>(in.U8() % 4);
  format.size = in.I8();
  const protocols::ByteRange range{in.I8(), in.I8(), in.U8()};
  const ByteView data = in.Rest();
  protocols::ValueAt(data, range.offset, format);
  range.ValueIn(data, format);
  vbus::VbusMessageV1{.payload = ToBytes(data)}.GetValue(range);
}

void GinlongValues(ByteView bytes) {
  ByteReader in(bytes);
  const ByteView block = in.Take(50);
  ginlong::GetParam(block, "A1|" + std::string(AsText(in.Rest())));
}

// The second of a pair wraps the bytes in a good checksum, to reach what lies behind it.
void (*const kParsers[])(ByteView) = {
    [](ByteView bytes) { aurora::DecodeReply(bytes, true); },
    [](ByteView bytes) { powerone::DecodeReply(bytes); },
    [](ByteView bytes) { ginlong::DecodeReply(bytes, 1); },
    [](ByteView bytes) { vestas::Vestas().ParseReply(bytes); },
    [](ByteView bytes) { vbus::VbusMessageV1::ParseAll(bytes); },
    [](ByteView bytes) { DecodeValue(kostal::DataType::kFloat, kostal::DecodeReply(bytes)); },
    [](ByteView bytes) { sma::SmaNetChannelList{bytes}; },
    [](ByteView bytes) { sma::ParseTelegram(bytes); },
    [](ByteView bytes) { sma::ParseTelegram(flag_frame::Wrap(bytes)); },
    [](ByteView bytes) { Comlynx(bytes); },
    [](ByteView bytes) { Comlynx(flag_frame::Wrap(bytes)); },
    [](ByteView bytes) { delta::ParseResponse(bytes); },
    [](ByteView bytes) {
      // Byte 2, the content, its CRC with the low byte first, then byte 3. The CRC covers the
      // content alone.
      delta::ParseResponse(ByteWriter().U8(2).Append(bytes).U16Le(checksum::Crc16Arc(bytes)).U8(3).bytes());
    },
    [](ByteView bytes) { diehl::ParseResponse(bytes); },
    [](ByteView bytes) {
      // A telegram built from any content must parse back to the same content.
      Require(diehl::ParseResponse(diehl::CreateTelegram({1, 2, ToBytes(bytes)})).payload == ToBytes(bytes));
    },
    SmaValues,
    TagValues,
    GinlongValues,
};

}  // namespace
}  // namespace quorin

// The first byte picks the parser.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorin;
  log::set_output_level(log::kNowhere);
  try {
    // An empty input has no first byte to pick with. With 18 entries a byte of 20 picks entry 2,
    // the ginlong reply. Adding an entry changes the divisor, and with it what saved inputs reach.
    if (size > 0) kParsers[data[0] % std::size(kParsers)]({data + 1, size - 1});
  } catch (const std::runtime_error&) {
  }
  return 0;
}
