#include "quorin/iec10x/iec103_vocabulary.hpp"

#include "names.hpp"

namespace quorin::iec103 {

using iec10x::Name;
using iec10x::PrintName;

namespace {

std::ostream& PrintCause(std::ostream& out, int cause, std::span<const Name> names) {
  const char* name = iec10x::FindName(cause, names);
  return name ? out << name : out << cause;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, ControlField control) {
  if (control.prm()) {
    out << static_cast<ControlField::FunctionCodeM>(control.function_code());
  } else {
    out << static_cast<ControlField::FunctionCodeS>(control.function_code());
  }
  return out << ": FCV/DFC: " << control.fcv() << " FCB/ACD: " << control.fcb() << " PRM: " << control.prm();
}

std::ostream& operator<<(std::ostream& out, ControlField::FunctionCodeM value) {
  static constexpr Name kNames[] = {{0, "Link reset"},  {3, "Data ACK"}, {4, "Data NACK"}, {7, "Link reset"},
                                    {9, "Link status"}, {10, "Class1"},  {11, "Class2"}};
  return PrintName(out, value, kNames);
}

std::ostream& operator<<(std::ostream& out, ControlField::FunctionCodeS value) {
  static constexpr Name kNames[] = {{0, "ACK"},       {1, "NACK"},           {8, "User data"},
                                    {9, "Data NACK"}, {11, "Access demand"}, {14, "Link NF"},
                                    {15, "Link NI"}};
  return PrintName(out, value, kNames);
}

std::ostream& operator<<(std::ostream& out, VariableFrameBase::FunctionType value) {
  static constexpr Name kNames[] = {
      {128, "DISTANCE_PROTECTION"},  {160, "OVERCURRENT_PROTECTION"}, {176, "TRANSFORMER_DIFF_PROTECTION"},
      {192, "LINE_DIFF_PROTECTION"}, {254, "GENERIC_FUNCTION"},       {255, "GLOBAL_FUNCTION"}};
  return PrintName(out, value, kNames);
}

std::ostream& operator<<(std::ostream& out, AsduTypeC value) {
  static constexpr Name kNames[] = {{0, "TYPEUNDEF"}, {1, "TTM_TA"},  {2, "TMR_TA"},  {3, "MEI_NA"},  {4, "TME_TA"},
                                    {5, "IRC_NA"},    {6, "SYN_TA"},  {8, "TGI_NA"},  {9, "MEII_NA"}, {10, "GD_XA"},
                                    {11, "GI_XA"},    {23, "LRD_TA"}, {26, "RTD_TA"}, {27, "RTC_NA"}, {28, "RTT_NA"},
                                    {29, "TOT_NA"},   {30, "TOV_NA"}, {31, "EOT_NA"}};
  return PrintName(out, value, kNames);
}

std::ostream& operator<<(std::ostream& out, AsduTypeM value) {
  static constexpr Name kNames[] = {{0, "TYPEUNDEF"}, {6, "SYN_TA"}, {7, "IGI_NA"},  {10, "GD_NA"},
                                    {20, "GRC_NA"},   {21, "GC_NA"}, {24, "ODT_NA"}, {25, "ADT_NA"}};
  return PrintName(out, value, kNames);
}

std::ostream& operator<<(std::ostream& out, CotC value) {
  static constexpr Name kNames[] = {{0, "Not used"},
                                    {1, "Spontaneous data"},
                                    {2, "Cyclic data"},
                                    {3, "Reset FCB bit"},
                                    {4, "Reset CU"},
                                    {5, "Start/Restart"},
                                    {6, "Power on"},
                                    {7, "Test mode"},
                                    {8, "Time synchronization"},
                                    {9, "General interrogation"},
                                    {10, "General interrogation terminate"},
                                    {11, "Local operation"},
                                    {12, "Remote operation"},
                                    {20, "Command ACK"},
                                    {21, "Command NACK"},
                                    {31, "Transmission of disturbance values"},
                                    {40, "Generic write command ACK"},
                                    {41, "Generic write command NACK"},
                                    {42, "Generic read command valid"},
                                    {43, "Generic read command invalid"},
                                    {44, "Confirmation of generic write"}};
  return PrintCause(out, static_cast<int>(value), kNames);
}

std::ostream& operator<<(std::ostream& out, CotM value) {
  static constexpr Name kNames[] = {{0, "Not used"},
                                    {8, "Time synchronization"},
                                    {9, "General interrogation init"},
                                    {20, "General command"},
                                    {31, "Transmission of disturbance values"},
                                    {40, "Generic write command"},
                                    {42, "Generic read command"}};
  return PrintCause(out, static_cast<int>(value), kNames);
}

std::ostream& operator<<(std::ostream& out, DPI value) {
  static constexpr Name kNames[] = {{0, "INDET0"}, {1, "OFF"}, {2, "ON"}, {3, "INDET3"}};
  return PrintName(out, value, kNames);
}

std::ostream& operator<<(std::ostream& out, DATATYPE value) {
  static constexpr Name kNames[] = {{0, "NODATA"}, {1, "OS8ASCII"}, {2, "PACKEDBITSTRING"},
                                    {3, "UI"},     {4, "I"},        {5, "UF"},
                                    {6, "F"},      {7, "R32"},      {8, "R64"},
                                    {9, "DPI"},    {10, "SPI"},     {23, "DATA_STRUCT"},
                                    {24, "INDEX"}};
  return PrintName(out, value, kNames);
}

std::ostream& operator<<(std::ostream& out, KOD value) {
  static constexpr Name kNames[] = {
      {0, "NONE"},        {1, "ACTUAL_VALUE"},      {2, "DEFAULT_VALUE"},   {3, "RANGE"},          {5, "PRECISION"},
      {6, "FACTOR"},      {7, "PERCENT_REFERENCE"}, {8, "ENUMERATION"},     {9, "DIMENSION"},      {10, "DESCRIPTION"},
      {12, "PASSWORD"},   {13, "READ_ONLY"},        {14, "WRITE_ONLY"},     {19, "FUNCTION_TYPE"}, {20, "EVENT"},
      {21, "TEXT_ARRAY"}, {22, "VALUE_ARRAY"},      {23, "RELATED_ENTRIES"}};
  return PrintName(out, value, kNames);
}

}  // namespace quorin::iec103
