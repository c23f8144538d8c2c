/*
 * Runs the same bytes through the response parsers of the Modbus framings, then as a request that
 * is described, answered and, if valid, rebuilt and parsed again, which must succeed.
 */
#include "quorin/log/log.hpp"
#include "quorin/modbus/framing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorin::modbus;
  quorin::log::set_output_level(quorin::log::kNowhere);
  const quorin::ByteView bytes(data, size);
  Rtu::ParseResponse(bytes);
  Ascii::ParseResponse(bytes);
  Tcp::ParseResponse(bytes);
  ProtocolData::ParseResponse(bytes);

  ProtocolData request = ProtocolData::ParseRequest(bytes);
  request.DescribeRequest();
  request.CreateResponse();
  if (request.valid && !ProtocolData::ParseRequest(request.CreateRequest()).valid) __builtin_trap();
  return 0;
}
