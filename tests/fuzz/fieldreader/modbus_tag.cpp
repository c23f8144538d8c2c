/*
 * Decodes a Modbus tag's value from a response, then encodes that value as a write request. Both
 * directions share the tag and the format taken from the input, and a std::runtime_error at any
 * step ends the run as a refusal.
 */
#include "meters/modbus_tag_codec.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/log/log.hpp"

// A tag's request, its number format and its offset, then the device's response.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorin;
  log::set_output_level(log::kNowhere);
  try {
    ByteReader in({data, size});
    const auto tag = modbus::ProtocolData::ParseRequest(in.Take(5));
    field::NumberFormat format;
    format.kind = static_cast<field::NumberFormat::Kind>(in.U8() % 4);
    format.size = in.I8();
    const std::size_t offset = in.U8();
    const auto response = modbus::ProtocolData::ParseResponse(in.Rest());
    const double value = protocols::DecodeModbusTag(tag, format, response, offset);
    // The value comes from the decoder, so extreme results reach the encoder too.
    protocols::EncodeModbusWrite(tag, format, value, {}).CreateRequest();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
