/*
 * Decodes the data blocks of Elgama meters into lists of readings. FindDecoder picks a function by
 * meter model and request code from one table; the parameter, outage and phase change decoders are
 * not in it and are called by name. Each decoder reads fixed byte offsets from the Block and
 * applies the scaling found in its meter member. The parameter decoders fill that scaling, so
 * their result has to be in the Block before a decoder that needs it runs; an empty coefficient
 * makes value() throw.
 */
#include "meters/elgama/blocks_codec.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quorin/log/log.hpp"

namespace quorin::elgama {
namespace {

constexpr int kMaxValues = 64;

// Calls the formula with 0 to count - 1 and gives all the readings the same time, where 0 stands
// for unknown.
template <typename Formula>
Readings Values(int count, Formula formula, std::int64_t time = 0) {
  Readings readings;
  for (int i = 0; i < count; ++i) readings.push_back({static_cast<double>(formula(i)), time});
  return readings;
}

double TenTo(int exponent) { return std::pow(10.0, exponent); }

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The length in seconds, stamped with the start: 1000 and 1600 give 600 at 1000. If either end is
// unknown there is no length, hence NaN with no time.
Reading Outage(std::int64_t start, std::int64_t end) {
  if (start == 0 || end == 0) return {kNoValue, 0};
  return {static_cast<double>(end - start), start};
}

Readings DecodeClock(const Block& b) {
  const std::int64_t time = b.Time(0);
  return {{time == 0 ? kNoValue : static_cast<double>(time), time}};
}

// EPQM

Readings METER_EPQM_Decode_Day_Data(const Block& b) {
  // Byte 0 is a power of ten for all 16 values, which follow in three bytes each: a raw 1234 with
  // exponent 2 is 123400. The month and total decoders share this layout with BCD numbers of four
  // and six bytes.
  return Values(16, [&](int i) { return HEXtoUINT24(b.data, 1 + 3 * i) * TenTo(b.Byte(0)); });
}

Readings METER_EPQM_Decode_Month_Data(const Block& b) {
  return Values(16, [&](int i) { return b.Bcd(1 + 4 * i, 4) * TenTo(b.Byte(0)); });
}

Readings METER_EPQM_Decode_Total_Data(const Block& b) {
  return Values(16, [&](int i) { return b.Bcd(1 + 6 * i, 6) * TenTo(b.Byte(0)); });
}

Readings METER_EPQM_Decode_Instant_Data(const Block& b) {
  // The first six values carry their signs in byte 53, one bit each and not in a row: 0x80 negates
  // only value 0, and 0x08 only value 3.
  constexpr int kSignBits[] = {7, 6, 5, 3, 2, 1};
  const float current = std::pow(10.0f, static_cast<float>(b.Byte(1)));
  const float voltage = std::pow(10.0f, static_cast<float>(b.Byte(0)));
  return Values(14, [&](int i) -> float {
    // Six values scaled by both powers of ten come first, then three by the voltage's and three by
    // the current's. The last two are a number in hundredths, 5000 for 50, and a plain byte.
    if (i < 6) return b.Real(2 + 4 * i) * (current * voltage) * (b.Byte(53) >> kSignBits[i] & 1 ? -1.0f : 1.0f);
    if (i < 12) return b.Real(2 + 4 * i) * (i < 9 ? voltage : current);
    return i == 12 ? static_cast<float>(b.U16(50)) / 100 : static_cast<float>(b.Byte(52));
  });
}

// The integration powers, the maxima and the averages.
template <int kCount>
Readings DecodeEpqmPowers(const Block& b) {
  // A raw 150 with 2 in byte 0 and a multiplier of 10 gives 3000.
  return Values(kCount, [&](int i) { return b.U16(1 + 2 * i) * b.Byte(0) * b.meter.p_multiplier.value(); });
}

constexpr Decoder METER_EPQM_Decode_Integration_Power_Data = DecodeEpqmPowers<4>;
constexpr Decoder METER_EPQM_Decode_Max_Data = DecodeEpqmPowers<16>;
constexpr Decoder METER_EPQM_Decode_Average_Data = DecodeEpqmPowers<48>;

// EPQS

int CountOf(const Block& b) {
  // Byte 4 comes straight from the answer, so it is checked before it sizes a list or drives a
  // loop. 64 still passes, and 0 gives an empty list.
  if (b.Byte(4) > kMaxValues) throw DecodeError("Too many values");
  return b.Byte(4);
}

Readings METER_EQPS_Decode_Total_Data(const Block& b) {
  // The time is at 0, the count at 4, the coefficient at 7 and the values start at 15. All bits
  // set marks an entry without a value, which is reported as 0 and not as NaN.
  const auto total = [&](int i) { return b.U32(15 + 4 * i) == 0xFFFFFFFF ? 0 : b.U32(15 + 4 * i) * b.Coefficient(7); };
  return Values(CountOf(b), total, b.Time(0));
}

// Counts back from the last of the entries. The bytes before the first are a coefficient, not a period.
double METER_EQPS_Decode_Integration_Power_Value(const Block& b, int entries, int back) {
  // Entries start at offset 18, so with five of them the last is at 26 (back 0) and the one before
  // at 24 (back 1). With a single entry, back 1 gives NaN.
  return back >= entries ? std::nan("") : b.I16(16 + 2 * (entries - back)) * b.Coefficient(10);
}

// The last period and the one before it, then all of them in order.
Readings METER_EQPS_Decode_Average_Data(const Block& b) {
  int entries = 0;
  while (entries < 24 && b.U16(18 + 2 * entries) != 0xFFFF) ++entries;
  // The first 0xFFFF ended the count. Three entries give five readings, from offsets 22, 20, 18,
  // 20 and 22. The first two readings exist even when there are no entries, as NaN.
  const auto average = [&](int i) {
    return i < 2 ? METER_EQPS_Decode_Integration_Power_Value(b, entries, i) : b.I16(14 + 2 * i) * b.Coefficient(10);
  };
  return Values(entries + 2, average, b.Time(0));
}

Readings METER_EPQS_Decode_Instant_Data(const Block& b) {
  const auto instant = [&](int i) {
    // Six coefficients of eight bytes start at 4, and 22 values of two bytes start at 52. The
    // groups hold 1, 3, 3, 9, 3 and 3 values; value 7, for instance, is at 66, belongs to group 3,
    // is signed and uses the coefficient at 28.
    const int group = i < 1 ? 0 : i < 4 ? 1 : i < 7 ? 2 : i < 16 ? 3 : i < 19 ? 4 : 5;
    const bool is_signed = group == 3 || group == 4;
    return (is_signed ? b.I16(52 + 2 * i) : b.U16(52 + 2 * i)) * b.Coefficient(4 + 8 * group);
  };
  return Values(22, instant, b.Time(0));
}

// GAMA 300

double Primary(const Block& b, double secondary) {
  // Both ratios come from METER_GAMA300_Decode_Parameters_1. A secondary 5 with ratios of 100 and
  // 20 is 10000.
  return secondary * b.meter.u_ratio.value() * b.meter.i_ratio.value();
}

double Demand(const Block& b, std::size_t at) { return Primary(b, b.U16(at)) * b.meter.demand_factor.value(); }

// Bit 8 of the code asks for the day or the month before this one.
int PeriodsBack(const Block& b) { return b.code >> 8 & 1; }

// Callers may pass a day or month out of range, since mktime() normalizes it: day 0 is the last
// day of the month before, and month -1 is December of the year before. A failure, -1, becomes 0,
// the mark for an unknown time.
std::int64_t AtTimeOfDay(std::tm date, int packed) {
  date.tm_hour = packed >> 3;
  date.tm_min = packed & 7;
  date.tm_sec = 0;
  return std::max<std::int64_t>(std::mktime(&date), 0);
}

Readings METER_GAMA300_Decode_Instant_P_Data(const Block& b) {
  return Values(6, [&](int i) { return Primary(b, b.I16(2 * i)) * b.meter.p_multiplier.value(); });
}

Readings METER_GAMA300_Decode_Instant_U_I_Data(const Block& b) {
  return Values(6, [&](int i) {
    // The multipliers come from the second parameter block and the ratios from the first, so both
    // must have been decoded.
    const auto& multiplier = i < 3 ? b.meter.u_multiplier : b.meter.i_multiplier;
    const auto& ratio = i < 3 ? b.meter.u_ratio : b.meter.i_ratio;
    return b.U32(4 * i) * multiplier.value() * ratio.value() * 0.5;
  });
}

// The low byte is the fraction: 12800 is 50.
Readings METER_GAMA300_Decode_Instant_F_Data(const Block& b) { return {{b.U16(0) / 256.0}}; }

Readings METER_GAMA300_Decode_Phases_Data(const Block& b) { return {{static_cast<double>(b.Byte(4))}}; }

Readings METER_GAMA300_Decode_Total_Data(const Block& b) {
  return Values(4, [&](int i) { return Primary(b, b.Bcd(6 * i, 6)) * 0.1; });
}

Readings METER_GAMA300_Decode_Month_Data(const Block& b) {
  return Values(4, [&](int i) { return Primary(b, b.Bcd(4 * i, 4)) * 10; });
}

Readings METER_GAMA300_Decode_Day_Max_Data(const Block& b) {
  std::tm date = b.now;
  date.tm_mday -= PeriodsBack(b);
  Readings readings;
  // Three bytes per maximum: two of demand, then the packed time of day.
  for (int i = 0; i < 4; ++i) readings.push_back({Demand(b, 3 * i), AtTimeOfDay(date, b.Byte(3 * i + 2))});
  return readings;
}

Readings METER_GAMA300_Decode_Month_Max_Data(const Block& b) {
  std::tm date = b.now;
  date.tm_mon -= PeriodsBack(b);
  Readings readings;
  for (int i = 0; i < 4; ++i) {
    // Four bytes per maximum here, the last being the day counted from zero, so 14 means the 15th.
    // The day is set anew for each entry, while the month holds for all four.
    date.tm_mday = b.Byte(4 * i + 3) + 1;
    readings.push_back({Demand(b, 4 * i), AtTimeOfDay(date, b.Byte(4 * i + 2))});
  }
  return readings;
}

Readings METER_GAMA300_Decode_Average_Data(const Block& b) {
  return Values(8, [&](int i) { return Primary(b, b.U16(2 * i)) * 2; });
}

// A meter that measures fewer quantities leaves some out; the others keep their positions.
Readings METER_GAMA300_Decode_Integration_Power_Data(const Block& b) {
  const std::vector<std::size_t> kLayouts[] = {{0, 4}, {0, 2, 3, 4, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}};
  for (const auto& positions : kLayouts) {
    // Only the length tells the layout. Three words precede the values, so 10 bytes hold two of
    // them, 18 bytes six and 22 bytes eight.
    if (b.data.size() / 2 != 3 + positions.size()) continue;
    Readings readings(positions.back() + 1);
    // With 18 bytes, the third value, at offset 10, goes to position 3. Positions that the meter
    // left out keep the default 0, not NaN.
    for (std::size_t i = 0; i < positions.size(); ++i) readings[positions[i]].value = Demand(b, 6 + 2 * i);
    return readings;
  }
  throw ProtocolError(-9, "Error parsing Gama300 integration data!");
}

Readings METER_TEMPERATURE_Decode_GeneralInformation(const Block& b) {
  // The first value is a constant 0 that holds its position. Bytes 6 and 7 are signed, so 0xF6 is
  // -10.
  const int values[] = {0, b.U16Be(4), static_cast<std::int8_t>(b.Byte(6)), static_cast<std::int8_t>(b.Byte(7)),
                        b.U16Be(8)};
  return Values(5, [&](int i) { return values[i]; });
}

// A decoder serves each of the low 16 bits of a code with each of the third bytes.
struct Selector {
  Model model;
  Decoder decoder;
  std::vector<std::uint32_t> low;
  // Compared with everything above the low 16 bits, so a code with its fourth byte set matches no
  // row here. High 0x8 with low 0x0021 stands for the code 0x00080021.
  std::vector<std::uint32_t> high = {0};
};

const Selector kSelectors[] = {
    {kEpqm, DecodeClock, {0x0000}},
    {kEpqm, METER_EPQM_Decode_Day_Data, {0x0006, 0x0106}},
    {kEpqm, METER_EPQM_Decode_Month_Data, {0x0007, 0x0107}},
    {kEpqm, METER_EPQM_Decode_Total_Data, {0x0008}},
    {kEpqm, METER_EPQM_Decode_Instant_Data, {0x0009}},
    {kEpqm, METER_EPQM_Decode_Integration_Power_Data, {0x000C, 0x010C}},
    {kEpqm, METER_EPQM_Decode_Max_Data, {0x000D, 0x000E, 0x010D, 0x010E}},
    {kEpqm, METER_EPQM_Decode_Average_Data, {0x0102, 0x0103, 0x0104, 0x0105, 0x8102, 0x8103, 0x8104, 0x8105}},

    {kEpqs, METER_EQPS_Decode_Average_Data, {0x0010, 0x0011, 0x0013, 0x0015}, {0x00, 0x01, 0x80, 0x81}},
    {kEpqs, METER_EQPS_Decode_Total_Data, {0x0020}, {0x0, 0x1}},
    {kEpqs, METER_EQPS_Decode_Total_Data, {0x0021, 0x0031}, {0x0, 0x1, 0x8, 0x9}},
    {kEpqs, METER_EQPS_Decode_Total_Data, {0x0025}, {0x2, 0x4}},
    {kEpqs, METER_EQPS_Decode_Total_Data, {0x0026, 0x0036}, {0x2, 0x4, 0xA, 0xC}},
    {kEpqs, METER_EQPS_Decode_Max_Data, {0x0022, 0x0032}, {0x0, 0x1, 0x3, 0x5, 0x8, 0x9, 0xB, 0xD}},
    {kEpqs, METER_EQPS_Decode_Max_Data_Time, {0x0023, 0x0033}, {0x0, 0x1, 0x3, 0x5, 0x8, 0x9, 0xB, 0xD}},
    {kEpqs, METER_EPQS_Decode_Instant_Data, {0x0270}},

    {kGama300, DecodeClock, {0x0000}},
    {kGama300, METER_GAMA300_Decode_Integration_Power_Data, {0x0001}},
    {kGama300, METER_GAMA300_Decode_Month_Data, {0x0007, 0x0107}, {0, 1, 2, 3}},
    {kGama300, METER_GAMA300_Decode_Total_Data, {0x0008}, {0, 1, 2, 3}},
    {kGama300, METER_GAMA300_Decode_Day_Max_Data, {0x000D, 0x010D}, {0, 1, 2, 3}},
    {kGama300, METER_GAMA300_Decode_Month_Max_Data, {0x000E, 0x010E}, {0, 1, 2, 3}},
    {kGama300, METER_GAMA300_Decode_Instant_P_Data, {0x0101}},
    {kGama300, METER_GAMA300_Decode_Average_Data, {0x0102, 0x0103, 0x0104, 0x0105}},
    {kGama300, METER_GAMA300_Decode_Instant_U_I_Data, {0x0201}},
    {kGama300, METER_GAMA300_Decode_Instant_F_Data, {0x0301}},
    {kGama300, METER_GAMA300_Decode_Phases_Data, {0x000A, 0x010A, 0x020A, 0x030A, 0x040A}, {1}},

    {kTemperatureUnit, METER_TEMPERATURE_Decode_GeneralInformation, {0x0011}},
};

std::optional<double> Quotient(double dividend, int divisor, float factor = 1) {
  // Leaves the coefficient empty instead of infinite, so that a decoder using it throws. Otherwise
  // 10 over 4 with a factor of 6 gives 15.
  if (divisor == 0) return std::nullopt;
  return static_cast<float>(dividend) / static_cast<float>(divisor) * factor;
}

}  // namespace

Decoder FindDecoder(int model, std::uint32_t code) {
  const auto has = [](const auto& list, std::uint32_t item) { return std::count(list.begin(), list.end(), item) > 0; };
  for (const Selector& row : kSelectors) {
    // The first row that fits wins. A code that is known for another model only gives nullptr,
    // which the caller has to check for.
    if (row.model == model && has(row.low, code & 0xFFFF) && has(row.high, code >> 16)) return row.decoder;
  }
  return nullptr;
}

Readings METER_EQPS_Decode_Max_Data(const Block& b) {
  return Values(CountOf(b),
                [&](int i) { return b.U16(15 + 2 * i) == 0xFFFF ? 0 : b.U16(15 + 2 * i) * b.Coefficient(7); });
}

Readings METER_EQPS_Decode_Max_Data_Time(const Block& b) {
  // Only the times are filled in; the values stay 0. An entry with all bits set keeps time 0, so
  // the positions still match those of the maxima.
  Readings readings(CountOf(b));
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (b.U32(15 + 4 * i) != 0xFFFFFFFF) readings[i].time = b.Time(15 + 4 * i);
  }
  return readings;
}

void METER_EPQM_Decode_Parameters(const Block& b, IEC_62056_Meter_Parameters& meter) {
  // The product uses the raw numbers, before zeros are replaced by 1. If any factor is zero, the
  // power multiplier is therefore 1, whatever the others are.
  const double u = b.U16Be(9), i = b.U16Be(11), p = u * i * TenTo(b.Byte(13)) * b.Byte(6);
  meter.u_multiplier = u == 0 ? 1 : u;
  meter.i_multiplier = i == 0 ? 1 : i;
  meter.p_multiplier = p == 0 ? 1 : p;
  QLOG_DEBUG("ELGAMA") << "U multiplier " << *meter.u_multiplier;
  QLOG_DEBUG("ELGAMA") << "I multiplier " << *meter.i_multiplier;
  QLOG_DEBUG("ELGAMA") << "P multiplier " << *meter.p_multiplier;
}

void METER_GAMA300_Decode_Parameters_1(const Block& b, IEC_62056_Meter_Parameters& meter) {
  // This block fills three of the coefficients and METER_GAMA300_Decode_Parameters_2 the other
  // three, so both have to write to the same structure.
  meter.u_ratio = HEXtoFloat(b.data, 6);
  meter.i_ratio = HEXtoFloat(b.data, 10);
  meter.demand_factor = Quotient(b.Bcd(5, 1), b.Byte(4), 6);
}

void METER_GAMA300_Decode_Parameters_2(const Block& b, IEC_62056_Meter_Parameters& meter) {
  meter.p_multiplier = Quotient(b.U16(3), b.U16(1));
  meter.u_multiplier = b.Real(5);
  meter.i_multiplier = b.Real(9);
}

Readings METER_EPQM_Decode_Ufail_Data(const Block& b) {
  Readings readings;
  // Each pair holds the end first and the start four bytes later, the reverse of the GAMA 300
  // block. An empty slot gives NaN, so there are ten readings in every case.
  for (int i = 0; i < 10; ++i) readings.push_back(Outage(b.Time(8 * i + 4), b.Time(8 * i)));
  return readings;
}

Readings METER_GAMA300_Decode_UFail_Data(const Block& b) { return {Outage(b.Time(0), b.Time(4))}; }

Readings METER_EPQS_Decode_Last_Blackout(const Block& b) {
  // Each entry of eight bytes has its time at 6 and its state at 10. Going back from the last, the
  // first state of 0 is the latest blackout, which ends at the time of the following entry: entry
  // 10 runs from the time at 86 to that at 94. With none, the result is a single 0 without a time.
  for (int entry = 11; entry >= 0; --entry) {
    if (b.Byte(10 + 8 * entry) == 0) return {Outage(b.Time(8 * entry + 6), b.Time(8 * entry + 14))};
  }
  return Readings(1);
}

Readings METER_EPQS_Decode_Last_Phasechange(const Block& b) {
  const int phases = b.Byte(98);
  for (int at = 98; at > 2; at -= 8) {
    // Compares the last state, at 98, with the earlier ones back to offset 10. States of 0 are
    // skipped, so a blackout alone is no change: 3, then 0, then 2 going back reports 3, while 3,
    // 0, 3 goes on searching.
    if (b.Byte(at) != 0 && b.Byte(at) != phases) return {{static_cast<double>(phases), b.Time(0)}};
  }
  return Readings(1);
}

}  // namespace quorin::elgama
