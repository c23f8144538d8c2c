#include "inverters/powerone_codec.hpp"

#include <algorithm>
#include <cmath>

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::powerone {
namespace {

constexpr std::size_t kShortestRequest = 29;
constexpr std::size_t kShortestSerial = 9;

double Unchanged(double x) { return x; }

constexpr Formulas kCu{"CU", Unchanged, Unchanged, Unchanged};
constexpr Formulas kHid{"HID", [](double x) { return x / 100; }, Unchanged, [](double x) { return x * 0.1; }};
constexpr Formulas kCb{"CB", [](double x) { return x * 0.078; }, [](double x) { return std::sqrt(x) * 21.57; },
                       [](double x) { return std::sqrt(x) * 3.62441; }};

}  // namespace

std::string InjectProperties(std::string todo, std::string serial) {
  constexpr std::string_view kMark = "{{SERIAL}}";
  if (serial.size() < kShortestSerial) serial.insert(0, kShortestSerial - serial.size(), '0');
  const std::size_t at = todo.find(kMark);
  if (at != std::string::npos) todo.replace(at, kMark.size(), ToHex(AsBytes(serial), "|"));
  return todo;
}

Bytes EncodeRequest(Bytes request) {
  request.resize(std::max(request.size(), kShortestRequest));
  return ByteWriter().Append(request).U16Le(checksum::Crc16X25(request)).Release();
}

Bytes DecodeReply(ByteView reply) {
  if (reply.size() < kReplySize) throw DecodeError("Incomplete response");
  ByteReader in(reply);
  const ByteView data = in.Take(kReplySize - 2);
  // High byte first, unlike the request.
  if (in.U16Be() != checksum::Crc16X25(data)) throw DecodeError("Invalid CRC");
  return ToBytes(data);
}

const Formulas& FormulasOf(std::string_view type) { return type == kCb.type ? kCb : type == kHid.type ? kHid : kCu; }

}  // namespace quorin::powerone
