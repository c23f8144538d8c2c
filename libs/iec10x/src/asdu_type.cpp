/*
 * Holds what is known about each ASDU type, its name and the fields of its element, and answers
 * questions about types from that one table. Find goes through an index built at compile time;
 * LayoutOf builds on it, and IsSupported, ElementLength and IsCommand build on LayoutOf. The
 * conversion code walks the same layouts, so an entry here decides both how an element is measured
 * and how it is coded. The stream operators print types and causes.
 */
#include "quorin/iec10x/asdu_type.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>

#include "layout.hpp"
#include "names.hpp"

namespace quorin::iec10x {
namespace {

// An entry without a layout gives the type a name for printing, but leaves it unsupported.
struct TypeInfo {
  AsduType type;
  const char* name;
  Layout layout{};
};

// The fields stand in the order in which they are transmitted. The order of the entries is free,
// since kPositions is derived from it, but a type listed twice would be found at its later entry.
// A layout with a new kind of field also needs that field in FieldLength, Decode and Encode.
constexpr TypeInfo kTypes[] = {
    {AsduType::TYPEUNDEF, "TYPEUNDEF"},
    {AsduType::M_SP_NA_1, "M_SP_NA_1", {kSiq}},
    {AsduType::M_SP_TA_1, "M_SP_TA_1", {kSiq, kCp24}},
    {AsduType::M_DP_NA_1, "M_DP_NA_1", {kDiq}},
    {AsduType::M_DP_TA_1, "M_DP_TA_1", {kDiq, kCp24}},
    {AsduType::M_ST_NA_1, "M_ST_NA_1", {kVti, kQds}},
    {AsduType::M_ST_TA_1, "M_ST_TA_1", {kVti, kQds, kCp24}},
    {AsduType::M_BO_NA_1, "M_BO_NA_1", {kBsi, kQds}},
    {AsduType::M_BO_TA_1, "M_BO_TA_1", {kBsi, kQds, kCp24}},
    {AsduType::M_ME_NA_1, "M_ME_NA_1", {kNva, kQds}},
    {AsduType::M_ME_TA_1, "M_ME_TA_1", {kNva, kQds, kCp24}},
    {AsduType::M_ME_NB_1, "M_ME_NB_1", {kSva, kQds}},
    {AsduType::M_ME_TB_1, "M_ME_TB_1", {kSva, kQds, kCp24}},
    {AsduType::M_ME_NC_1, "M_ME_NC_1", {kFloat, kQds}},
    {AsduType::M_ME_TC_1, "M_ME_TC_1", {kFloat, kQds, kCp24}},
    {AsduType::M_IT_NA_1, "M_IT_NA_1", {kBcr}},
    {AsduType::M_IT_TA_1, "M_IT_TA_1", {kBcr, kCp24}},
    {AsduType::M_EP_TA_1, "M_EP_TA_1"},
    {AsduType::M_EP_TB_1, "M_EP_TB_1"},
    {AsduType::M_EP_TC_1, "M_EP_TC_1"},
    {AsduType::M_PS_NA_1, "M_PS_NA_1"},
    {AsduType::M_ME_ND_1, "M_ME_ND_1", {kNva}},
    {AsduType::M_SP_TB_1, "M_SP_TB_1", {kSiq, kCp56}},
    {AsduType::M_DP_TB_1, "M_DP_TB_1", {kDiq, kCp56}},
    {AsduType::M_ST_TB_1, "M_ST_TB_1", {kVti, kQds, kCp56}},
    {AsduType::M_BO_TB_1, "M_BO_TB_1", {kBsi, kQds, kCp56}},
    {AsduType::M_ME_TD_1, "M_ME_TD_1", {kNva, kQds, kCp56}},
    {AsduType::M_ME_TE_1, "M_ME_TE_1", {kSva, kQds, kCp56}},
    {AsduType::M_ME_TF_1, "M_ME_TF_1", {kFloat, kQds, kCp56}},
    {AsduType::M_IT_TB_1, "M_IT_TB_1", {kBcr, kCp56}},
    {AsduType::M_EP_TD_1, "M_EP_TD_1"},
    {AsduType::M_EP_TE_1, "M_EP_TE_1"},
    {AsduType::M_EP_TF_1, "M_EP_TF_1"},
    {AsduType::C_SC_NA_1, "C_SC_NA_1", {kSco}},
    {AsduType::C_DC_NA_1, "C_DC_NA_1", {kDco}},
    {AsduType::C_RC_NA_1, "C_RC_NA_1", {kRco}},
    {AsduType::C_SE_NA_1, "C_SE_NA_1", {kNva, kQos}},
    {AsduType::C_SE_NB_1, "C_SE_NB_1", {kSva, kQos}},
    {AsduType::C_SE_NC_1, "C_SE_NC_1", {kFloat, kQos}},
    {AsduType::C_BO_NA_1, "C_BO_NA_1", {kBsi}},
    {AsduType::C_SC_TA_1, "C_SC_TA_1", {kSco, kCp56}},
    {AsduType::C_DC_TA_1, "C_DC_TA_1", {kDco, kCp56}},
    {AsduType::C_RC_TA_1, "C_RC_TA_1", {kRco, kCp56}},
    {AsduType::C_SE_TA_1, "C_SE_TA_1", {kNva, kQos, kCp56}},
    {AsduType::C_SE_TB_1, "C_SE_TB_1", {kSva, kQos, kCp56}},
    {AsduType::C_SE_TC_1, "C_SE_TC_1", {kFloat, kQos, kCp56}},
    {AsduType::C_BO_TA_1, "C_BO_TA_1", {kBsi, kCp56}},
    {AsduType::M_EI_NA_1, "M_EI_NA_1", {kCoi}},
    {AsduType::C_IC_NA_1, "C_IC_NA_1", {kQoi}},
    {AsduType::C_CI_NA_1, "C_CI_NA_1", {kQcc}},
    {AsduType::C_RD_NA_1, "C_RD_NA_1"},
    {AsduType::C_CS_NA_1, "C_CS_NA_1", {kCp56}},
    {AsduType::C_TS_NA_1, "C_TS_NA_1", {kFbp}},
    {AsduType::C_RP_NA_1, "C_RP_NA_1"},
    {AsduType::C_CD_NA_1, "C_CD_NA_1", {kCp16}},
    {AsduType::C_TS_TA_1, "C_TS_TA_1", {kFbp, kCp56}},
    {AsduType::P_ME_NA_1, "P_ME_NA_1"},
    {AsduType::P_ME_NB_1, "P_ME_NB_1"},
    {AsduType::P_ME_NC_1, "P_ME_NC_1"},
    {AsduType::P_AC_NA_1, "P_AC_NA_1"},
    {AsduType::F_FR_NA_1, "F_FR_NA_1"},
    {AsduType::F_SR_NA_1, "F_SR_NA_1"},
    {AsduType::F_SC_NA_1, "F_SC_NA_1"},
    {AsduType::F_LS_NA_1, "F_LS_NA_1"},
    {AsduType::F_FA_NA_1, "F_FA_NA_1"},
    {AsduType::F_SG_NA_1, "F_SG_NA_1"},
    {AsduType::F_DR_TA_1, "F_DR_TA_1"},
};

// Only causes with a text of their own. The numbered interrogation and counter groups are left
// out, because the stream operator composes their text.
constexpr Name kCauses[] = {
    {CYCLIC, "Cyclic data"},
    {BACKGROUND, "Background request"},
    {SPONTANEOUS, "Spontaneous data"},
    {INITIALIZED, "End of initialization"},
    {REQUEST, "Read request"},
    {ACTIVATION, "Command activation"},
    {ACTIVATION_CON, "Command activation ACK"},
    {DEACTIVATION, "Command abort"},
    {DEACTIVATION_CON, "Command abort ACK"},
    {ACTIVATION_TERM, "Command activation termination"},
    {RETURN_REMOTE, "Return because of remote command"},
    {RETURN_LOCAL, "Return because of local command"},
    {FILE_TRANSFER, "File access"},
    {INTERROGATED, "General station interrogation"},
    {COUNTER_REQUESTED, "Counter request (general)"},
    {UNKNOWN_TYPE, "Unknown type"},
    {UNKNOWN_CAUSE, "Unknown transmission cause"},
    {UNKNOWN_COMMON_ADDRESS, "Unknown collective ASDU address"},
    {UNKNOWN_OBJECT_ADDRESS, "Unkwnown object address"},
};

// Each type is looked up many times per object, so by a table of positions in kTypes.
constexpr std::uint8_t kAbsent = 0xFF;
// One position for each value an octet can have, so the lookup needs no range check. The array is
// filled with kAbsent first because 0 is a real position, that of TYPEUNDEF.
constexpr auto kPositions = [] {
  std::array<std::uint8_t, 256> positions{};
  positions.fill(kAbsent);
  for (std::size_t index = 0; index < std::size(kTypes); ++index) {
    positions[static_cast<std::uint8_t>(kTypes[index].type)] = static_cast<std::uint8_t>(index);
  }
  return positions;
}();
// Keeps each position within an octet and different from the mark for absent types.
static_assert(std::size(kTypes) < kAbsent);

// Null for a type that is not listed; otherwise a pointer into the static table, which stays
// valid.
const TypeInfo* Find(AsduType type) {
  const std::uint8_t position = kPositions[static_cast<std::uint8_t>(type)];
  return position == kAbsent ? nullptr : &kTypes[position];
}

std::size_t FieldLength(Field field) {
  switch (field) {
    case kNone:
      return 0;
    case kNva:
    case kSva:
    case kFbp:
    case kCp16:
      return 2;
    case kCp24:
      return 3;
    case kBsi:
    case kFloat:
      return 4;
    case kBcr:
      return 5;
    case kCp56:
      return 7;
    // Covers the one-octet fields. A longer field needs a case of its own: ElementLength would
    // otherwise be too small, and AsduConversion::Set would give Decode too few octets.
    default:
      return 1;
  }
}

}  // namespace

Layout LayoutOf(AsduType type) {
  const TypeInfo* info = Find(type);
  // An unlisted type looks the same as one listed without a layout, so callers need not tell them
  // apart.
  return info ? info->layout : Layout{};
}

// Looking at the first field is enough, as an empty layout begins with kNone. C_RD_NA_1 is
// therefore unsupported although it has a name.
bool IsSupported(AsduType type) { return LayoutOf(type).front() != kNone; }

// The element alone, without the object address. M_ME_TF_1 has 4 + 1 + 7 = 12 octets; an
// unsupported type has 0.
std::size_t ElementLength(AsduType type) {
  std::size_t length = 0;
  for (const Field field : LayoutOf(type)) length += FieldLength(field);
  return length;
}

bool IsCommand(AsduType type) {
  // Relies on the numeric order of the types. Numbers inside the range that kTypes does not list
  // are dropped by IsSupported. C_IC_NA_1 and C_CS_NA_1 lie above the range, so they do not count
  // as commands here.
  return type >= AsduType::C_SC_NA_1 && type <= AsduType::C_BO_TA_1 && IsSupported(type);
}

std::ostream& operator<<(std::ostream& out, AsduType type) {
  const TypeInfo* info = Find(type);
  return info ? out << info->name : PrintName(out, type, {});
}

std::ostream& operator<<(std::ostream& out, CotType cause) {
  // An int, because streaming `cause` itself would call this operator again.
  const int number = cause;
  if (const char* name = FindName(number, kCauses)) {
    out << name;
  } else if (cause > INTERROGATED && cause <= INTERROGATED_GROUP_16) {
    // INTERROGATED itself was found by name above, so the groups count from the number after it:
    // 20 is the general interrogation, and 23 prints as group 3. The counter groups work alike
    // from 37.
    out << "Station interrogation of group " << number - INTERROGATED;
  } else if (cause > COUNTER_REQUESTED && cause <= COUNTER_REQUESTED_GROUP_4) {
    out << "Counter request of group " << number - COUNTER_REQUESTED;
  } else {
    out << "Unknwon cause of transmission";
  }
  // The number follows in each case, so an unknown cause can still be identified.
  return out << " (" << number << ")";
}

}  // namespace quorin::iec10x
