/*
 * Translates between the octets of an information element and the fields of AsduConversion. Both
 * directions walk the layout of the ASDU type, Decode consuming and Encode producing one field
 * after the other, so the two switches have to agree on the octets of each field. The Set and Get
 * overloads below them handle the single pieces. A missing value is written as a substitute
 * number, and marked in the quality bits where the field has any.
 */
#include "quorin/iec10x/asdu_conversion.hpp"

#include <cmath>
#include <limits>
#include <new>

#include "layout.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::iec10x {
namespace {

// Spelt out, because older MIPS processors mark a quiet NaN the other way round.
constexpr std::array<std::uint8_t, 4> kQuietNan = {0x00, 0x00, 0xC0, 0x7F};

bool Bit(std::uint8_t octet, int number) { return octet >> number & 1; }

std::uint8_t Octet(std::uint32_t bits) { return static_cast<std::uint8_t>(bits); }

// The whole part of the value modulo 2^32, of which each field takes its low bits. 0 if there is no such number.
std::uint32_t LowBits(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return 0;
  // fmod brings the number between -2^32 and 2^32, where the cast to a 64-bit integer is defined;
  // the cast to unsigned then wraps negative numbers. So -1.5 becomes -1 and then 0xFFFFFFFF, and
  // a 16-bit field takes 0xFFFF from it.
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::fmod(*value, 0x1p32)));
}

void SetQuality(AsduConversion& element, std::uint8_t octet) {
  element.bl = Bit(octet, 4);
  element.sb = Bit(octet, 5);
  element.nt = Bit(octet, 6);
  element.iv = Bit(octet, 7);
}

std::uint8_t WithQuality(const AsduConversion& element, std::uint32_t low_bits) {
  // The test is for a missing value, not for 0. Such an element gets NT even if `nt` is false:
  // without other flags the octet is 0x40.
  return Octet(low_bits | element.bl << 4 | element.sb << 5 | (element.nt || !element.value) << 6 | element.iv << 7);
}

// The mask is 1 for a single command and 3 for the others. With mask 3, 0x85 gives state 1,
// qualifier 1 and `se` set.
void SetCommand(AsduConversion& element, std::uint8_t octet, int state_mask) {
  element.value = octet & state_mask;
  element.qu = octet >> 2 & 0x1F;
  element.se = Bit(octet, 7);
}

std::uint8_t Command(const AsduConversion& element, int state_mask) {
  return Octet((LowBits(element.value) & state_mask) | (element.qu.value_or(0) & 0x1F) << 2 | element.se << 7);
}

void Decode(AsduConversion& element, Field field, ByteReader& in) {
  // clang-format off
  switch (field) {
    case kNone: break;
    case kSiq: element.Set(SIQ{{in.U8()}}); break;
    case kDiq: element.Set(DIQ{{in.U8()}}); break;
    case kVti: element.Set(VTI{{in.U8()}}); break;
    case kSco: element.Set(SCO{{in.U8()}}); break;
    case kDco: element.Set(DCO{{in.U8()}}); break;
    case kRco: element.Set(RCO{{in.U8()}}); break;
    case kQds: element.Set(QDS{{in.U8()}}); break;
    case kQos: element.Set(QOS{{in.U8()}}); break;
    case kBsi: element.value = in.U32Le(); break;
    case kNva:
    // Both stay the raw signed 16-bit number; kNva is not turned into a fraction here.
    case kSva: element.value = in.I16Le(); break;
    case kFloat: element.SetValue(ReadOctets<le_float_t>(in)); break;
    // The braces matter: they guarantee evaluation from left to right, so the counter is read
    // before its flag octet. Function arguments would have no such order. The same holds for kFbp.
    case kBcr: element.Set(BCR{ReadOctets<le_uint32_t>(in), in.U8()}); break;
    // Peek leaves the octet in place, so both fields come from the same one.
    case kCoi: element.bs1 = Bit(in.Peek(), 7); element.coi = in.U8() & 0x7F; break;
    case kQoi: element.qoi = in.U8(); break;
    case kQcc: element.qcc = in.U8(); break;
    case kFbp: element.test_pattern = std::array{in.U8(), in.U8()}; break;
    case kCp16: element.Set(CP56Time2a(ReadOctets<CP16Time2a>(in))); break;
    case kCp24: element.Set(ReadOctets<CP24Time2a>(in)); break;
    case kCp56: element.Set(ReadOctets<CP56Time2a>(in)); break;
  }
  // clang-format on
}

// Piece selects the Get overload. A getter is named explicitly where the number's type alone does
// not say which conversion is meant.
template <typename Piece>
Piece Make(const AsduConversion& element, void (AsduConversion::*get)(Piece&) const = &AsduConversion::Get) {
  Piece piece;
  (element.*get)(piece);
  return piece;
}

void Encode(const AsduConversion& element, Field field, ByteWriter& out) {
  // clang-format off
  switch (field) {
    case kNone: break;
    case kSiq: out.U8(Make<SIQ>(element).octet); break;
    case kDiq: out.U8(Make<DIQ>(element).octet); break;
    case kVti: out.U8(Make<VTI>(element).octet); break;
    case kSco: out.U8(Make<SCO>(element).octet); break;
    case kDco: out.U8(Make<DCO>(element).octet); break;
    case kRco: out.U8(Make<RCO>(element).octet); break;
    case kQds: out.U8(Make<QDS>(element).octet); break;
    case kQos: out.U8(Make<QOS>(element).octet); break;
    case kBsi: out.Append(Make<le_uint32_t>(element).octets); break;
    case kNva:
    case kSva: out.Append(Make(element, &AsduConversion::GetScaledValue).octets); break;
    case kFloat: out.Append(Make(element, &AsduConversion::GetFloatValue).octets); break;
    case kBcr: { const auto bcr = Make<BCR>(element); out.Append(bcr.counter.octets).U8(bcr.octet); } break;
    case kCoi: out.U8(Octet((element.coi.value_or(0) & 0x7F) | element.bs1 << 7)); break;
    case kQoi: out.U8(element.qoi.value_or(kStationInterrogation)); break;
    case kQcc: out.U8(element.qcc.value_or(0)); break;
    case kFbp: out.Append(element.test_pattern.value_or(std::array<std::uint8_t, 2>{})); break;
    case kCp16: out.Append(CP16Time2a(Make<CP56Time2a>(element)).octets); break;
    case kCp24: out.Append(Make<CP24Time2a>(element).octets); break;
    case kCp56: out.Append(Make<CP56Time2a>(element).octets); break;
  }
  // clang-format on
}

// Throws before anything is read or written, also for types that have a name but no layout, such
// as C_RD_NA_1. Ask IsSupported first where that may happen.
Layout SupportedLayout(AsduType type) {
  if (!IsSupported(type)) throw std::bad_alloc();
  return LayoutOf(type);
}

}  // namespace

int AsduConversion::Set(ByteView data, AsduType type) {
  const Layout layout = SupportedLayout(type);
  // Limits the reader to this element, so the objects behind it stay untouched. For M_ST_TA_1 that
  // is 1 + 1 + 3 octets, and 5 is returned. Members that the layout does not mention keep their
  // old contents.
  ByteReader in = ByteReader(data).Sub(ElementLength(type));
  for (const Field field : layout) Decode(*this, field, in);
  return static_cast<int>(in.position());
}

Bytes AsduConversion::GetVector(AsduType type) const {
  ByteWriter out;
  Write(type, out);
  return out.Release();
}

void AsduConversion::Write(AsduType type, ByteWriter& out) const {
  for (const Field field : SupportedLayout(type)) Encode(*this, field, out);
}

void AsduConversion::Set(const SIQ& siq) {
  SetQuality(*this, siq.octet);
  value = siq.octet & 1;
}

void AsduConversion::Set(const DIQ& diq) {
  SetQuality(*this, diq.octet);
  value = diq.octet & 3;
}

void AsduConversion::Set(const QDS& qds) {
  // Leaves `value` alone, since in the layouts it was set by the field before.
  SetQuality(*this, qds.octet);
  ov = Bit(qds.octet, 0);
}

void AsduConversion::Set(const VTI& vti) {
  // Seven bits in two's complement: 0x3F is 63, 0x40 is -64 and 0x7F is 63 - 64 = -1.
  value = (vti.octet & 0x3F) - (vti.octet & 0x40);
  t = Bit(vti.octet, 7);
}

void AsduConversion::Set(const QOS& qos) {
  ql = qos.octet & 0x7F;
  se = Bit(qos.octet, 7);
}

void AsduConversion::Set(const SCO& sco) { SetCommand(*this, sco.octet, 1); }
void AsduConversion::Set(const DCO& dco) { SetCommand(*this, dco.octet, 3); }
void AsduConversion::Set(const RCO& rco) { SetCommand(*this, rco.octet, 3); }

void AsduConversion::Set(const BCR& bcr) {
  // The counter is signed, unlike the bit string of kBsi: 0xFFFFFFFF is -1 here and 4294967295
  // there. LowBits turns either back into the same octets.
  value = static_cast<std::int32_t>(bcr.counter.get());
  sequence_number = Octet(bcr.octet & 0x1F);
  cy = Bit(bcr.octet, 5);
  ca = Bit(bcr.octet, 6);
  iv = Bit(bcr.octet, 7);
}

void AsduConversion::Set(const CP24Time2a& tag) {
  time = CP56Time2a(tag);
  // `time` has the seven-octet form for either kind of tag, so this records how much of it was
  // really received.
  time_kind = CP24Time2a::size;
}

void AsduConversion::Set(const CP56Time2a& tag) {
  time = tag;
  time_kind = CP56Time2a::size;
}

void AsduConversion::SetValue(const double& number) {
  // NaN counts as no value, and so comes back as kQuietNan with NT set in a following QDS.
  // Infinity is kept.
  value = std::isnan(number) ? std::nullopt : std::optional(number);
}
void AsduConversion::SetValue(const le_float_t& number) { SetValue(double{number.get()}); }

void AsduConversion::Get(SIQ& siq) const { siq.octet = WithQuality(*this, LowBits(value) & 1); }
void AsduConversion::Get(DIQ& diq) const { diq.octet = WithQuality(*this, LowBits(value) & 3); }
void AsduConversion::Get(QDS& qds) const { qds.octet = WithQuality(*this, ov); }
void AsduConversion::Get(VTI& vti) const { vti.octet = Octet((LowBits(value) & 0x7F) | t << 7); }
void AsduConversion::Get(QOS& qos) const { qos.octet = Octet((ql.value_or(0) & 0x7F) | se << 7); }
void AsduConversion::Get(SCO& sco) const { sco.octet = Command(*this, 1); }
void AsduConversion::Get(DCO& dco) const { dco.octet = Command(*this, 3); }
void AsduConversion::Get(RCO& rco) const { rco.octet = Command(*this, 3); }
void AsduConversion::Get(le_uint32_t& bits) const { bits.set(LowBits(value)); }

void AsduConversion::Get(BCR& bcr) const {
  Get(bcr.counter);
  // This octet has no NT bit, so a missing value is marked by IV: the counter is 0 and the octet
  // 0x80.
  bcr.octet = Octet((sequence_number.value_or(0) & 0x1F) | cy << 5 | ca << 6 | (iv || !value) << 7);
}

void AsduConversion::Get(CP24Time2a& tag) const {
  const auto full = Make<CP56Time2a>(*this);
  // With a time, the tag's remaining bit keeps what the caller had in it. Without one nothing old
  // may survive, and the octets become 00 00 80.
  if (!time) tag = {};
  tag.set_milliseconds(full.milliseconds());
  tag.set_minute(full.minute());
  tag.set_invalid(full.invalid());
}

void AsduConversion::Get(CP56Time2a& tag) const {
  tag = time.value_or(CP56Time2a());
  if (!time) tag.set_invalid(true);
}

// Wraps instead of stopping at the limits: 40000 is written as -25536.
void AsduConversion::GetScaledValue(le_int16_t& number) const { number.set(static_cast<std::int16_t>(LowBits(value))); }

void AsduConversion::GetFloatValue(le_float_t& number) const {
  static_assert(std::numeric_limits<float>::is_iec559, "a value beyond the range must narrow to infinity");
  if (value) {
    // 1e39 is too large for a float and goes out as infinity.
    number.set(static_cast<float>(*value));
  } else {
    number.octets = kQuietNan;
  }
}

}  // namespace quorin::iec10x
