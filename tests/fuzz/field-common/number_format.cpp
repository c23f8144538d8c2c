#include "quorin/field/number_format.hpp"

#include "quorin/bytes/reader.hpp"

// Eight bytes of value, then the text of a format.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    quorin::ByteReader in({data, size});
    const quorin::ByteView value = in.Take(8);
    const quorin::field::NumberFormat format(in.Text(in.remaining()));
    RetypeTag(format, value);
    TypeRegisters(format, quorin::ByteReader(value).F64Be());
  } catch (const std::runtime_error&) {
  }
  return 0;
}
