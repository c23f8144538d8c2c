/*
 * Turns a meter's answer into a header and records of text. Decode picks the fixed or the variable
 * layout by the control information, and an error report leaves the header and the records empty.
 * One reader is passed by reference through all the helpers, so each must take exactly the bytes
 * of its field, or everything behind it is misread. Numbers and texts arrive with their last byte
 * first, which is why they are reversed before they become digits or characters.
 */
#include "quorin/mbus/records.hpp"

#include <algorithm>
#include <cstdio>

#include "quorin/bytes/reader.hpp"
#include "texts.hpp"

namespace quorin::mbus {
namespace {

constexpr std::uint8_t kExtension = 0x80;
constexpr std::size_t kMaxExtensions = 10;
constexpr std::uint8_t kManufacturerData = 0x0F;
constexpr std::uint8_t kMoreRecordsFollow = 0x1F;
constexpr std::uint8_t kFiller = 0x2F;
constexpr std::uint8_t kPlainTextUnit = 0x7C;
constexpr std::uint8_t kErrorState = 3;
constexpr const char* kFunctions[] = {"Instantaneous value", "Maximum value", "Minimum value",
                                      "Value during error state"};

enum class Coding { kNone, kInteger, kReal, kBcd, kVariable, kReserved };

// By the low half of the DIF.
constexpr std::pair<Coding, std::size_t> kDataFields[16] = {
    {Coding::kNone, 0},    {Coding::kInteger, 1},  {Coding::kInteger, 2}, {Coding::kInteger, 3},
    {Coding::kInteger, 4}, {Coding::kReal, 4},     {Coding::kInteger, 6}, {Coding::kInteger, 8},
    {Coding::kNone, 0},    {Coding::kBcd, 1},      {Coding::kBcd, 2},     {Coding::kBcd, 3},
    {Coding::kBcd, 4},     {Coding::kVariable, 0}, {Coding::kBcd, 6},     {Coding::kReserved, 0},
};

Bytes Reversed(ByteView bytes) { return {bytes.rbegin(), bytes.rend()}; }

// The characters arrive last one first, so the text is cut at the first zero only after it has
// been reversed.
std::string ReadText(ByteReader& in, std::size_t size) {
  const Bytes bytes = Reversed(in.Take(size));
  return {bytes.begin(), std::find(bytes.begin(), bytes.end(), 0)};
}

// Gives the first extension byte, or 0.
std::uint8_t ReadExtensions(ByteReader& in, std::uint8_t field) {
  // Only peeked at, since the loop below still has to take it. For the field 0x84 with C0 01
  // behind it, the loop takes both bytes and the result is 0xC0.
  const std::uint8_t first = field & kExtension ? in.Peek() : 0;
  for (std::size_t count = 0; field & kExtension; field = in.U8()) {
    if (++count > kMaxExtensions) throw DecodeError("Too many extensions");
  }
  return first;
}

std::string WithoutLeadingZeros(const std::string& digits) {
  // Keeps the last digit when all are zeros: "0042" gives "42" and "0000" gives "0". The digits
  // must not be empty.
  return digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
}

// A leading F is the minus sign: the bytes 12 F0 give the digits F012 and the text "-12". In the
// error state the digits are not taken as a number, so letters remain.
std::string BcdText(ByteView bytes, bool error_state = false) {
  const std::string digits = ToHex(Reversed(bytes));
  if (error_state) return WithoutLeadingZeros(digits);
  const bool negative = digits.front() == 'F';
  const std::string number = WithoutLeadingZeros(digits.substr(negative));
  // Other digits are how a meter shows a fault. The text must not begin like a number.
  if (number.find_first_not_of("0123456789") != std::string::npos) return "Bad BCD " + digits;
  return negative && number != "0" ? "-" + number : number;
}

std::string DateText(ByteView bytes) {
  char text[16];
  // The year is split: its low three bits are on top of the day, and the other four on top of the
  // month. The bytes 2F 33 give 1 and 24, so 2025, and with them 2025-03-15.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 2000 + (bytes[0] >> 5 | (bytes[1] & 0xF0) >> 1), bytes[1] & 0x0F,
                bytes[0] & 0x1F);
  return text;
}

// Type F has four bytes; type I has the seconds before them and the week behind.
std::string DateTimeText(ByteView bytes) {
  const int second = bytes.size() == 6 ? bytes[0] & 0x3F : 0;
  // Without the seconds both types have the same layout. The week needs no handling, as DateText
  // looks at two bytes only.
  if (bytes.size() == 6) bytes = bytes.subspan(1);
  if (bytes[0] & 0x80) return "1900-01-00T00:00:00";
  char time[16];
  std::snprintf(time, sizeof time, "T%02d:%02d:%02d", bytes[1] & 0x1F, bytes[0] & 0x3F, second);
  return DateText(bytes.subspan(2)) + time;
}

std::string IntegerText(ByteView bytes, std::uint8_t vif, std::uint8_t vife) {
  const int unit = vif & ~kExtension, extension = vife & ~kExtension;
  // The size must fit as well as the unit; otherwise the value is shown as a signed number. Behind
  // 0xFD the meaning is in the extension, so there the VIF is compared with its top bit.
  const bool date_time = unit == 0x6D || (vif == 0xFD && (extension == 0x30 || extension == 0x70));
  if (bytes.size() == 2 && unit == 0x6C) return DateText(bytes);
  if ((bytes.size() == 4 || bytes.size() == 6) && date_time) return DateTimeText(bytes);
  return std::to_string(ByteReader(bytes).IntLe(bytes.size()));
}

std::string ReadVariableValue(ByteReader& in) {
  const std::size_t lvar = in.U8();
  if (lvar < 0xC0) return ReadText(in, lvar);
  if (lvar > 0xF6) throw DecodeError("Reserved LVAR");
  // Below 0xF0 the low half is the size, so 0xC5 means 5 bytes. From 0xF0 to 0xF4 it grows in
  // steps of four, from 16 to 32 bytes.
  const std::size_t size = lvar < 0xF0 ? lvar & 0x0F : lvar < 0xF5 ? 4 * (lvar - 0xEC) : lvar == 0xF5 ? 48 : 64;
  return ToHex(Reversed(in.Take(size)), " ");
}

Record ReadRecord(ByteReader& in, std::uint8_t dif) {
  const auto [coding, size] = kDataFields[dif & 0x0F];
  if (coding == Coding::kReserved) throw DecodeError("Reserved DIF");
  // DIF 0x14 has function 1, a maximum, and its low half 4 means an integer of four bytes.
  const int function = dif >> 4 & 3;
  Record record{kFunctions[function]};

  ReadExtensions(in, dif);
  const std::uint8_t vif = in.U8();
  const bool plain_text = (vif & ~kExtension) == kPlainTextUnit;
  if (plain_text) record.unit = ReadText(in, in.U8());
  const std::uint8_t vife = ReadExtensions(in, vif);
  if (!plain_text) record.unit = UnitText(vif, vife);

  // At most one of these applies. A record without data keeps an empty value.
  if (coding == Coding::kInteger) record.value = IntegerText(in.Take(size), vif, vife);
  if (coding == Coding::kReal) record.value = std::to_string(in.F32Le());
  if (coding == Coding::kBcd) record.value = BcdText(in.Take(size), function == kErrorState);
  if (coding == Coding::kVariable) record.value = ReadVariableValue(in);
  return record;
}

void ReadVariableData(ByteReader& in, Telegram& telegram) {
  // The braces matter: they guarantee that the reads run from left to right, in the order of the
  // fields.
  telegram.header = {ToHex(Reversed(in.Take(4))),
                     ManufacturerText(in.U16Le()),
                     in.U8(),
                     MediumText(in.U8()),
                     in.U8(),
                     in.U8(),
                     in.U16Le()};
  while (!in.empty() && !telegram.more_records_follow) {
    const std::uint8_t dif = in.U8();
    // These marks are compared as whole bytes before ReadRecord sees them, because their low half
    // is the reserved one that it refuses. Bytes behind the mark for more records are not read.
    if (dif == kMoreRecordsFollow) {
      telegram.more_records_follow = true;
    } else if (dif == kManufacturerData) {
      telegram.records.push_back({"Manufacturer specific", "", ToHex(in.Rest(), " ")});
    } else if (dif != kFiller) {
      telegram.records.push_back(ReadRecord(in, dif));
    }
  }
}

void ReadFixedData(ByteReader& in, Telegram& telegram) {
  constexpr int kBinary = 0x80, kStored = 0x40;
  Header& header = telegram.header;
  header.id = ToHex(Reversed(in.Take(4)));
  header.access_number = in.U8();
  header.status = in.U8();
  const ByteView types = in.Take(2);
  // The medium is spread over the top two bits of both bytes: C5 45 gives 3 and 1, so 3 + 4 = 7,
  // which is water. The low six bits are the units.
  header.medium = MediumText(static_cast<std::uint8_t>(types[0] >> 6 | types[1] >> 6 << 2));
  for (const std::uint8_t type : types) {
    telegram.records.push_back({header.status & kStored ? "Stored value" : "Actual value",
                                "Unit " + std::to_string(type & 0x3F),
                                header.status & kBinary ? std::to_string(in.I32Le()) : BcdText(in.Take(4))});
  }
  // The layout has no optional parts: 8 bytes of header and two counters of four bytes each.
  if (!in.empty()) throw DecodeError("Fixed data is too long");
}

}  // namespace

Telegram Decode(const Frame& frame) {
  // Parse also accepts frames that a master sends, so the direction has to be checked here.
  if (frame.type != Frame::Type::kLong || frame.FromMaster()) throw DecodeError("Not a meter's data");
  Telegram telegram{frame.control_information};
  ByteReader in(frame.data);
  if (telegram.format == kVariableData) {
    ReadVariableData(in, telegram);
  } else if (telegram.format == kFixedData) {
    ReadFixedData(in, telegram);
  } else if (telegram.format != kErrorReport) {
    throw DecodeError("Unknown control information");
  }
  return telegram;
}

}  // namespace quorin::mbus
