#pragma once

#include <vector>

#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/iec10x/information_object.hpp"

namespace quorin::iec10x {

// What the telegrams of IEC 60870-5-101 and -104 have in common. The owner sets the three sizes before reading or
// building. Reading appends to `objects`; they get the type, cause, P/N and common address, but not the originator.
struct Asdu {
  // Building a frame with more throws std::length_error.
  static constexpr std::size_t kMaxObjects = 127;

  std::uint8_t cot_size = 2;  // the cause and the originator
  std::uint8_t ca_size = 2;
  std::uint8_t ioa_size = 3;

  AsduType type = AsduType::TYPEUNDEF;
  bool sq = false;  // as received; every object that is sent has its own address
  bool test = false;
  bool pn = false;
  std::uint8_t cause = 0;
  std::uint16_t originator = 0;
  std::uint32_t common_address = 0;
  std::vector<InformationObject> objects;

  // An empty object under this header.
  InformationObject MakeObject() const;

 protected:
  // Returns the number of objects announced.
  std::size_t ReadHeader(ByteReader& in);

  // Whether the rest of the input was exactly `count` whole objects.
  bool ReadObjects(ByteReader& in, std::size_t count);

  void WriteHeader(ByteWriter& out, std::size_t count) const;
};

}  // namespace quorin::iec10x
