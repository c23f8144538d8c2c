#include "quorin/field/number_format.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::field {
namespace {

using Kind = NumberFormat::Kind;

struct KindWord {
  std::string_view word;
  Kind kind;
  int size;
  bool is_signed;
};

// A word that contains another comes before it. "SW.FLOAT" is a plain float: only the prefixes swap.
constexpr KindWord kKindWords[] = {
    {"UNSIGNED", Kind::kInteger, 4, false},  {"SIGNED", Kind::kInteger, 4, true},  {"SW.FLOAT", Kind::kFloat, 4, true},
    {"FLOAT", Kind::kFloat, 4, true},        {"DOUBLE", Kind::kFloat, 8, true},    {"BCD", Kind::kBcd, 1, true},
    {"STRING_S16", Kind::kInteger, 2, true}, {"DIGITAL", Kind::kDigital, 4, true},
};

bool TakeWord(std::string& text, std::string_view word) {
  const std::size_t at = text.find(word);
  if (at == std::string::npos) return false;
  text.erase(at, word.size());
  return true;
}

int ReadBitCount(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (const std::logic_error&) {
    throw std::runtime_error("Invalid number size: " + text);
  }
}

std::size_t CheckedSize(const NumberFormat& format) {
  const int size = format.size;
  if (format.kind == Kind::kFloat ? size == 4 || size == 8 : size >= 1 && size <= 8) return size;
  throw std::runtime_error("Unsupported number size: " + std::to_string(size) + " bytes");
}

void SwapHalves(Bytes& bytes, std::size_t group) {
  for (std::size_t at = 0; at + group <= bytes.size(); at += group) {
    std::uint8_t* first = bytes.data() + at;
    std::swap_ranges(first, first + group / 2, first + group / 2);
  }
}

// Between device order and most significant byte first, in either direction.
void ApplySwaps(const NumberFormat& format, Bytes& bytes) {
  if (format.swap8) SwapHalves(bytes, 2);
  if (format.swap16) SwapHalves(bytes, 4);
  if (format.swap32) SwapHalves(bytes, 8);
}

Bytes InOrder(const NumberFormat& format, ByteView bytes) {
  Bytes work(CheckedSize(format));
  std::copy_n(bytes.begin(), std::min(work.size(), bytes.size()), work.begin());
  ApplySwaps(format, work);
  return work;
}

std::uint64_t FromBcd(ByteView bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t byte : bytes) value = value * 100 + (byte >> 4) * 10 + (byte & 0x0F);
  return value;
}

std::uint64_t ToBcd(std::int64_t value) {
  if (value < 0) throw std::runtime_error("A BCD number cannot be negative");
  std::uint64_t digits = 0;
  for (int shift = 0; shift < 64; shift += 4, value /= 10) digits |= static_cast<std::uint64_t>(value % 10) << shift;
  return digits;
}

std::uint64_t IntegerBits(double value, bool is_signed) {
  if (is_signed || !(value >= 0)) return static_cast<std::uint64_t>(TruncateToInt64(value));
  return value >= 0x1p64 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(value);
}

template <typename Float>
Float CapAtLargest(double value) {
  constexpr Float kLargest = std::numeric_limits<Float>::max();
  return value > kLargest ? kLargest : static_cast<Float>(value);
}

Bytes DeviceBytes(const NumberFormat& format, double value) {
  const std::size_t size = CheckedSize(format);
  ByteWriter out;
  switch (format.kind) {
    case Kind::kInteger:
      out.UintBe(IntegerBits(value, format.is_signed), size);
      break;
    case Kind::kFloat:
      size == 8 ? out.F64Be(CapAtLargest<double>(value)) : out.F32Be(CapAtLargest<float>(value));
      break;
    case Kind::kDigital:
      out.UintLe(std::min<std::int64_t>(TruncateToInt64(value), std::numeric_limits<std::int32_t>::max()) & 1, size);
      break;
    case Kind::kBcd:
      out.UintBe(ToBcd(TruncateToInt64(value)), size);
      break;
  }
  Bytes bytes = out.Release();
  ApplySwaps(format, bytes);
  return bytes;
}

}  // namespace

NumberFormat::NumberFormat(std::string text) {
  if (text.starts_with('G')) text.erase(0, 1);
  swap8 = TakeWord(text, "SW8.");
  swap16 = TakeWord(text, "SW16.");
  swap32 = TakeWord(text, "SW32.");
  for (const KindWord& row : kKindWords) {
    if (!TakeWord(text, row.word)) continue;
    kind = row.kind;
    size = row.size;
    is_signed = row.is_signed;
    register_count = (size + 1) / 2;
    break;
  }
  if (text.empty()) return;
  const int bits = ReadBitCount(text);
  size = bits / 8;
  register_count = bits / 16;
}

double RetypeTag(const NumberFormat& format, ByteView bytes) {
  const Bytes work = InOrder(format, bytes);
  const std::size_t size = work.size();
  ByteReader in(work);
  switch (format.kind) {
    case Kind::kInteger:
      return format.is_signed ? static_cast<double>(in.IntBe(size)) : static_cast<double>(in.UintBe(size));
    case Kind::kFloat:
      return size == 8 ? in.F64Be() : in.F32Be();
    case Kind::kDigital:
      return in.U8() & 1;
    case Kind::kBcd:
      return static_cast<double>(FromBcd(work));
  }
  return 0;
}

std::uint64_t RetypeBits(const NumberFormat& format, ByteView bytes) {
  if (format.kind != Kind::kInteger) return IntegerBits(RetypeTag(format, bytes), /*is_signed=*/false);
  const Bytes work = InOrder(format, bytes);
  ByteReader in(work);
  return format.is_signed ? static_cast<std::uint64_t>(in.IntBe(work.size())) : in.UintBe(work.size());
}

Bytes TypeTag(const NumberFormat& format, double value) {
  Bytes bytes = DeviceBytes(format, value);
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

std::vector<std::uint16_t> TypeRegisters(const NumberFormat& format, double value) {
  Bytes bytes = DeviceBytes(format, value);
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  std::vector<std::uint16_t> registers;
  for (ByteReader in(bytes); !in.empty();) registers.push_back(in.U16Be());
  return registers;
}

int RegistersNeeded(const NumberFormat& format) {
  return format.kind == Kind::kDigital ? 1 : std::max(1, (format.size + 1) / 2);
}

namespace {

[[noreturn]] void Refuse(double value, const std::string& why) {
  std::ostringstream text;
  text << "The value " << std::setprecision(17) << value << " " << why;
  throw std::runtime_error(text.str());
}

// Whole numbers from `low` up to, but not including, `high`; both are powers of two or ten, which a double holds.
void CheckWhole(double value, double low, double high, const char* format) {
  const double whole = std::trunc(value);
  if (!(whole >= low && whole < high)) Refuse(value, std::string("does not fit ") + format);
}

}  // namespace

void CheckWritable(const NumberFormat& format, double value) {
  if (!std::isfinite(value)) Refuse(value, "cannot be written");
  const int bits = 8 * static_cast<int>(CheckedSize(format));
  switch (format.kind) {
    case Kind::kInteger:
      if (format.is_signed) return CheckWhole(value, -std::ldexp(1, bits - 1), std::ldexp(1, bits - 1), "the format");
      return CheckWhole(value, 0, std::ldexp(1, bits), "the unsigned format");
    case Kind::kFloat:
      if (bits == 32 && std::abs(value) > std::numeric_limits<float>::max()) Refuse(value, "does not fit a float");
      return;
    case Kind::kDigital:
      return CheckWhole(value, 0, 2, "one bit");
    case Kind::kBcd:
      return CheckWhole(value, 0, std::pow(10.0, bits / 4), "the BCD digits");
  }
}

std::uint32_t CoilBits(double value, int count) {
  if (!std::isfinite(value)) Refuse(value, "cannot be written");
  CheckWhole(value, 0, std::ldexp(1, std::clamp(count, 1, 32)), count == 1 ? "one coil" : "the coils");
  return static_cast<std::uint32_t>(value);
}

BitField BitFieldOf(const NumberFormat& format) {
  if (format.kind == Kind::kDigital) return {1, false};
  return {8 * format.size, format.kind == Kind::kInteger && format.is_signed};
}

PulseValues PulseOf(double present, double mask, BitField field) {
  if (!std::isfinite(present)) Refuse(present, "is no present value for a pulse");
  const int width = std::clamp(field.width, 1, 64);
  CheckWhole(mask, 0, std::ldexp(1, std::min(width, 32)), "a pulse's bits");
  const std::uint64_t all = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
  const std::uint64_t present_bits = static_cast<std::uint64_t>(TruncateToInt64(present)) & all;
  const auto read = [&](std::uint64_t bits) {
    if (field.is_signed && (bits >> (width - 1) & 1) != 0)
      return static_cast<double>(static_cast<std::int64_t>(bits | ~all));
    return static_cast<double>(bits);
  };
  const auto bits = static_cast<std::uint64_t>(mask);
  return {read(present_bits | bits), read(present_bits & ~bits)};
}

std::int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) throw std::runtime_error("The value is not a number");
  if (value >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (value <= -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace quorin::field
