#include "quorin/iec10x/iec103_elements.hpp"

#include "names.hpp"

// The members of a braced list are evaluated in order, so each Read lists its fields as they are on the wire.
namespace quorin::iec103 {

using iec10x::CP32Time2a;
using iec10x::CP56Time2a;
using iec10x::Name;
using iec10x::PrintName;
using iec10x::ReadOctets;

namespace {

bool Bit(int octet, int number) { return octet >> number & 1; }

std::string Decimals(const Bytes& octets) {
  std::string text;
  for (const int octet : octets) text += (text.empty() ? "" : " ") + std::to_string(octet);
  return text;
}

}  // namespace

MEA MEA::Read(ByteReader& in) {
  const int word = in.I16Le();
  return {Bit(word, 0), Bit(word, 1), Bit(word, 2), word >> 3};
}

NGD NGD::Read(ByteReader& in) {
  const int octet = in.U8();
  return {octet & 0x3F, Bit(octet, 6), Bit(octet, 7)};
}

GIN GIN::Read(ByteReader& in) { return {in.U8(), in.U8()}; }

GDD GDD::Read(ByteReader& in) { return {static_cast<DATATYPE>(in.U8()), in.U8(), in.Peek() & 0x7F, Bit(in.U8(), 7)}; }

SOF SOF::Read(ByteReader& in) {
  const int octet = in.U8();
  return {Bit(octet, 0), Bit(octet, 1), Bit(octet, 2), Bit(octet, 3), octet >> 4};
}

M_TTM_TA_3 M_TTM_TA_3::Read(ByteReader& in) { return {static_cast<DPI>(in.U8()), ReadOctets<CP32Time2a>(in), in.U8()}; }

M_TMR_TA_3 M_TMR_TA_3::Read(ByteReader& in) {
  return {static_cast<DPI>(in.U8()), in.U16Le(), in.U16Le(), ReadOctets<CP32Time2a>(in), in.U8()};
}

M_MEI_NA_3 M_MEI_NA_3::Read(ByteReader& in) { return {MEA::Read(in)}; }

M_TME_TA_3 M_TME_TA_3::Read(ByteReader& in) { return {in.F32Le(), in.U16Le(), in.U16Le(), ReadOctets<CP32Time2a>(in)}; }

M_IRC_NA_3 M_IRC_NA_3::Read(ByteReader& in) { return {in.U8(), in.Text(8), in.Text(4)}; }

C_IGI_NA_3 C_IGI_NA_3::Read(ByteReader& in) { return {in.U8()}; }

M_TGI_NA_3 M_TGI_NA_3::Read(ByteReader& in) { return {in.U8()}; }

M_MEII_NA_3 M_MEII_NA_3::Read(ByteReader& in) { return {MEA::Read(in)}; }

M_GD_XA_3 M_GD_XA_3::Read(ByteReader& in) { return {in.U8(), NGD::Read(in)}; }

M_GI_XA_3 M_GI_XA_3::Read(ByteReader& in) { return {in.U8(), GIN::Read(in), in.U8()}; }

C_GRC_NA_3 C_GRC_NA_3::Read(ByteReader& in) { return {static_cast<DPI>(in.U8()), in.U8()}; }

C_GC_NA_3 C_GC_NA_3::Read(ByteReader& in) { return {in.U8(), in.U8()}; }

M_LRD_TA_3 M_LRD_TA_3::Read(ByteReader& in) { return {in.U16Le(), SOF::Read(in), ReadOctets<CP56Time2a>(in)}; }

C_ODT_NA_3 C_ODT_NA_3::Read(ByteReader& in) { return {in.U8(), in.U8(), in.U16Le(), in.U8()}; }

M_RTD_TA_3 M_RTD_TA_3::Read(ByteReader& in) {
  in.Skip(1);
  return {in.U8(), in.U16Le(), in.U16Le(), in.U8(), in.U16Le(), in.U16Le(), ReadOctets<CP32Time2a>(in)};
}

M_RTC_NA_3 M_RTC_NA_3::Read(ByteReader& in) {
  in.Skip(1);
  return {in.U8(), in.U16Le(), in.U8(), in.F32Le(), in.F32Le(), in.F32Le()};
}

M_RTT_NA_3 M_RTT_NA_3::Read(ByteReader& in) {
  in.Skip(2);
  return {in.U16Le()};
}

M_TOT_NA_3 M_TOT_NA_3::Read(ByteReader& in) { return {in.U16Le(), in.U8(), in.U16Le()}; }

M_TOV_NA_3 M_TOV_NA_3::Read(ByteReader& in) {
  in.Skip(1);
  return {in.U8(), in.U16Le(), in.U8(), in.U8(), in.U16Le()};
}

M_EOT_NA_3 M_EOT_NA_3::Read(ByteReader& in) { return {in.U8(), in.U8(), in.U16Le(), in.U8()}; }

std::ostream& operator<<(std::ostream& out, const MEA& e) {
  return out << "OV: " << e.ov << " ER: " << e.er << " RES: " << e.res;
}

std::ostream& operator<<(std::ostream& out, const NGD& e) {
  return out << "NO: " << e.number << " COUNT: " << e.count << " CONT: " << e.continued;
}

std::ostream& operator<<(std::ostream& out, const GIN& e) {
  return out << "GROUP: " << e.group << " ENTRY: " << e.entry;
}

std::ostream& operator<<(std::ostream& out, const GDD& e) {
  return out << "TYPE: " << e.type << " SIZE: " << e.data_size << " NUMBER: " << e.number << " CONT: " << e.continued;
}

std::ostream& operator<<(std::ostream& out, const SOF& e) {
  return out << "TP: " << e.tp << " TM: " << e.tm << " TEST: " << e.test << " OTEV: " << e.otev << " RES: " << e.res;
}

std::ostream& operator<<(std::ostream& out, const M_TTM_TA_3& e) {
  return out << "VALUE: " << e.dpi << " TIME: " << e.time << " SIN: " << e.sin;
}

std::ostream& operator<<(std::ostream& out, const M_TMR_TA_3& e) {
  return out << "VALUE: " << e.dpi << " RET: " << e.ret << " FAN: " << e.fan << " TIME: " << e.time
             << " SIN: " << e.sin;
}

std::ostream& operator<<(std::ostream& out, const M_MEI_NA_3& e) {
  return out << "MEA: " << e.mea << " VALUE: " << e.mea.value;
}

std::ostream& operator<<(std::ostream& out, const M_TME_TA_3& e) {
  return out << "VALUE: " << e.value << " RET: " << e.ret << " FAN: " << e.fan << " TIME: " << e.time;
}

std::ostream& operator<<(std::ostream& out, const M_IRC_NA_3& e) {
  return out << "COL: " << e.col << " ASC: " << e.text << " VENDOR: " << e.vendor;
}

std::ostream& operator<<(std::ostream& out, const C_IGI_NA_3& e) { return out << "SCN: " << e.scn; }

std::ostream& operator<<(std::ostream& out, const M_TGI_NA_3& e) { return out << "SCN: " << e.scn; }

std::ostream& operator<<(std::ostream& out, const M_MEII_NA_3& e) {
  return out << "MEA: " << e.mea << " VALUE: " << e.mea.value << "; ";
}

std::ostream& operator<<(std::ostream& out, const M_GD_XA_3& e) { return out << "RII: " << e.rii << " NGD: " << e.ngd; }

std::ostream& operator<<(std::ostream& out, const M_GD_XA_3::DataSet& e) {
  return out << "GIN: " << e.gin << " KOD: " << e.kod << " GDD: " << e.gdd << " GID: " << Decimals(e.gid);
}

std::ostream& operator<<(std::ostream& out, const M_GI_XA_3& e) {
  return out << "RII: " << e.rii << " GIN: " << e.gin << " NDE: " << e.nde;
}

std::ostream& operator<<(std::ostream& out, const M_GI_XA_3::Element& e) {
  return out << "KOD: " << e.kod << " GDD: " << e.gdd << " GID: " << Decimals(e.gid);
}

std::ostream& operator<<(std::ostream& out, const C_GRC_NA_3& e) {
  return out << "DCO: " << e.dco << " RII: " << e.rii;
}

std::ostream& operator<<(std::ostream& out, const C_GC_NA_3& e) { return out << "RII: " << e.rii << " NOG: " << e.nog; }

std::ostream& operator<<(std::ostream& out, const C_GC_NA_3::DataSet& e) {
  return out << "GIN: " << e.gin << " KOD: " << e.kod;
}

std::ostream& operator<<(std::ostream& out, const M_LRD_TA_3& e) {
  return out << "FAN: " << e.fan << " SOF: " << e.sof << " TIME: " << e.time;
}

std::ostream& operator<<(std::ostream& out, const C_ODT_NA_3& e) {
  return out << "TOO: " << e.too << " TOV: " << e.tov << " FAN: " << e.fan << " ACC: " << e.acc;
}

std::ostream& operator<<(std::ostream& out, const M_RTD_TA_3& e) {
  return out << "TOV: " << e.tov << " FAN: " << e.fan << " NOF: " << e.nof << " NOC: " << e.noc << " NOE: " << e.noe
             << " INT: " << e.interval << " TIME: " << e.time;
}

std::ostream& operator<<(std::ostream& out, const M_RTC_NA_3& e) {
  return out << "TOV: " << e.tov << " FAN: " << e.fan << " ACC: " << e.acc << " RPV: " << e.rpv << " RSV: " << e.rsv
             << " RFA: " << e.rfa;
}

std::ostream& operator<<(std::ostream& out, const M_RTT_NA_3& e) { return out << "FAN: " << e.fan; }

std::ostream& operator<<(std::ostream& out, const M_TOT_NA_3& e) {
  return out << "FAN: " << e.fan << " NOT: " << e.tag_count << " TAP: " << e.tap;
}

std::ostream& operator<<(std::ostream& out, const M_TOT_NA_3::Tag& e) {
  return out << "TYPE: " << e.type << " INFO NUM: " << e.info_number;
}

std::ostream& operator<<(std::ostream& out, const M_TOV_NA_3& e) {
  return out << "TOV: " << e.tov << " FAN: " << e.fan << " ACC: " << e.acc << " NDV: " << e.ndv << " NFE: " << e.nfe;
}

std::ostream& operator<<(std::ostream& out, const M_EOT_NA_3& e) {
  return out << "TOO: " << e.too << " TOV: " << e.tov << " FAN: " << e.fan << " ACC: " << e.acc;
}

std::ostream& operator<<(std::ostream& out, M_MEI_NA_3::Type position) {
  static constexpr Name kNames[] = {{0, "Current L2"}, {1, "Voltage L12"}, {2, "Power P"}, {3, "Power Q"}};
  return PrintName(out, position, kNames);
}

std::ostream& operator<<(std::ostream& out, M_MEII_NA_3::Type position) {
  static constexpr Name kNames[] = {{0, "Current L1"}, {1, "Current L2"}, {2, "Current L3"},
                                    {3, "Voltage L1"}, {4, "Voltage L2"}, {5, "Voltage L3"},
                                    {6, "Power P"},    {7, "Power Q"},    {8, "Frequency"}};
  return PrintName(out, position, kNames);
}

}  // namespace quorin::iec103
