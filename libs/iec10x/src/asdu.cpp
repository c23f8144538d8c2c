/*
 * Reads and writes the header of an ASDU and cuts the bytes after it into information objects.
 * ReadHeader has to run before ReadObjects, because MakeObject copies the header fields into each
 * object and sq decides how addresses are read. Its result is the announced count to pass on.
 */
#include "quorin/iec10x/asdu.hpp"

namespace quorin::iec10x {
namespace {

std::size_t OriginatorSize(const Asdu& asdu) {
  return asdu.cot_size == 2 || asdu.cot_size == 3 ? asdu.cot_size - 1 : 0;
}

std::size_t CommonAddressSize(const Asdu& asdu) { return asdu.ca_size == 1 ? 1 : 2; }

}  // namespace

InformationObject Asdu::MakeObject() const {
  InformationObject object(ioa_size, type);
  object.common_address = common_address;
  object.cause = cause;
  object.negative = pn;
  return object;
}

std::size_t Asdu::ReadHeader(ByteReader& in) {
  // Checked up front, so that a short header throws before a field has changed.
  if (in.remaining() < 3 + OriginatorSize(*this) + CommonAddressSize(*this))
    throw DecodeError("Incomplete ASDU header");
  type = static_cast<AsduType>(in.U8());
  const std::uint8_t qualifier = in.U8();
  sq = qualifier & 0x80;
  const std::uint8_t cause_octet = in.U8();
  test = cause_octet & 0x80;
  pn = cause_octet & 0x40;
  cause = cause_octet & 0x3F;
  if (const std::size_t size = OriginatorSize(*this)) originator = static_cast<std::uint16_t>(in.UintLe(size));
  common_address = static_cast<std::uint32_t>(in.UintLe(CommonAddressSize(*this)));
  return qualifier & 0x7F;
}

bool Asdu::ReadObjects(ByteReader& in, std::size_t count) {
  std::size_t read = 0;
  for (ByteView rest = in.Rest(); !rest.empty(); ++read) {
    const bool follows = sq && read > 0;
    InformationObject object = MakeObject();
    try {
      rest = rest.subspan(object.Read(rest, follows));
    } catch (const ShortBuffer&) {
      return false;
    }
    // In a sequence only the first object brings an address: after 100 come 101 and 102.
    if (follows) object.ioa = objects.back().ioa + 1;
    objects.push_back(std::move(object));
  }
  // The bytes decide how many objects are read and the count is merely compared, so `objects`
  // keeps what was decoded even when this is false.
  return read == count;
}

void Asdu::WriteHeader(ByteWriter& out, std::size_t count) const {
  if (count > kMaxObjects) throw std::length_error("Too many information objects for one ASDU");
  out.U8(static_cast<std::uint8_t>(type)).U8(static_cast<std::uint8_t>(count));
  out.U8(static_cast<std::uint8_t>(test << 7 | pn << 6 | cause));
  out.UintLe(originator, OriginatorSize(*this)).UintLe(common_address, CommonAddressSize(*this));
}

}  // namespace quorin::iec10x
