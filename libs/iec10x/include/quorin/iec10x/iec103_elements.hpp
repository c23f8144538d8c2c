#pragma once

#include "quorin/iec10x/iec103_vocabulary.hpp"
#include "quorin/iec10x/time_tags.hpp"

// The information elements of IEC 60870-5-103, with the standard's names for their fields. `size` is in octets.
namespace quorin::iec103 {

struct MEA {
  static MEA Read(ByteReader& in);
  bool ov, er, res;
  int value;  // 13 bits, signed
};

struct NGD {
  static NGD Read(ByteReader& in);
  int number;
  bool count, continued;
};

struct GIN {
  static GIN Read(ByteReader& in);
  int group, entry;
};

struct GDD {
  static GDD Read(ByteReader& in);
  DATATYPE type;
  int data_size, number;
  bool continued;
};

struct SOF {
  static SOF Read(ByteReader& in);
  bool tp, tm, test, otev;
  int res;
};

// Time-tagged message.
struct M_TTM_TA_3 {
  static constexpr std::size_t size = 6;
  static M_TTM_TA_3 Read(ByteReader& in);
  DPI dpi;
  iec10x::CP32Time2a time;
  int sin;
};

// Time-tagged message with relative time.
struct M_TMR_TA_3 {
  static constexpr std::size_t size = 10;
  static M_TMR_TA_3 Read(ByteReader& in);
  DPI dpi;
  int ret;
  int fan;
  iec10x::CP32Time2a time;
  int sin;
};

// Measurands I.
struct M_MEI_NA_3 {
  // What the measurand at each position is.
  enum class Type { CURRENT_L2, VOLTAGE_L12, POWER_P, POWER_Q };
  static constexpr std::size_t size = 2;
  static M_MEI_NA_3 Read(ByteReader& in);
  MEA mea;
};

// Time-tagged measurand with relative time.
struct M_TME_TA_3 {
  static constexpr std::size_t size = 12;
  static M_TME_TA_3 Read(ByteReader& in);
  float value;
  int ret;
  int fan;
  iec10x::CP32Time2a time;
};

// Identification.
struct M_IRC_NA_3 {
  static constexpr std::size_t size = 13;
  static M_IRC_NA_3 Read(ByteReader& in);
  int col;
  std::string text;
  std::string vendor;
};

// Start of a general interrogation.
struct C_IGI_NA_3 {
  static constexpr std::size_t size = 1;
  static C_IGI_NA_3 Read(ByteReader& in);
  int scn;
};

// End of a general interrogation.
struct M_TGI_NA_3 {
  static constexpr std::size_t size = 1;
  static M_TGI_NA_3 Read(ByteReader& in);
  int scn;
};

// Measurands II.
struct M_MEII_NA_3 {
  // What the measurand at each position is.
  enum class Type {
    CURRENT_L1,
    CURRENT_L2,
    CURRENT_L3,
    VOLTAGE_L1,
    VOLTAGE_L2,
    VOLTAGE_L3,
    POWER_P,
    POWER_Q,
    FREQUENCY
  };
  static constexpr std::size_t size = 2;
  static M_MEII_NA_3 Read(ByteReader& in);
  MEA mea;
};

// Generic data; its data sets follow.
struct M_GD_XA_3 {
  struct DataSet {
    GIN gin;
    KOD kod;
    GDD gdd;
    Bytes gid;
  };
  static constexpr std::size_t size = 2;
  static M_GD_XA_3 Read(ByteReader& in);
  int rii;
  NGD ngd;
};

// Generic identification; its descriptive elements follow.
struct M_GI_XA_3 {
  struct Element {
    KOD kod;
    GDD gdd;
    Bytes gid;
  };
  static constexpr std::size_t size = 4;
  static M_GI_XA_3 Read(ByteReader& in);
  int rii;
  GIN gin;
  int nde;
};

// General command.
struct C_GRC_NA_3 {
  static constexpr std::size_t size = 2;
  static C_GRC_NA_3 Read(ByteReader& in);
  DPI dco;
  int rii;
};

// Generic command; its data sets follow.
struct C_GC_NA_3 {
  struct DataSet {
    GIN gin;
    KOD kod;
  };
  static constexpr std::size_t size = 2;
  static C_GC_NA_3 Read(ByteReader& in);
  int rii;
  int nog;
};

// One of the list of recorded disturbances.
struct M_LRD_TA_3 {
  static constexpr std::size_t size = 10;
  static M_LRD_TA_3 Read(ByteReader& in);
  int fan;
  SOF sof;
  iec10x::CP56Time2a time;
};

// Order for, or acknowledgement of, disturbance data.
struct C_ODT_NA_3 {
  static constexpr std::size_t size = 5;
  static C_ODT_NA_3 Read(ByteReader& in);
  int too;
  int tov;
  int fan;
  int acc;
};

// Ready to transmit disturbance data.
struct M_RTD_TA_3 {
  static constexpr std::size_t size = 15;
  static M_RTD_TA_3 Read(ByteReader& in);
  int tov;
  int fan;
  int nof;
  int noc;
  int noe;
  int interval;
  iec10x::CP32Time2a time;
};

// Ready to transmit a channel.
struct M_RTC_NA_3 {
  static constexpr std::size_t size = 17;
  static M_RTC_NA_3 Read(ByteReader& in);
  int tov;
  int fan;
  int acc;
  float rpv;
  float rsv;
  float rfa;
};

// Ready to transmit tags.
struct M_RTT_NA_3 {
  static constexpr std::size_t size = 4;
  static M_RTT_NA_3 Read(ByteReader& in);
  int fan;
};

// Transmission of tags, which follow.
struct M_TOT_NA_3 {
  struct Tag {
    int type;
    int info_number;
  };
  static constexpr std::size_t size = 5;
  static M_TOT_NA_3 Read(ByteReader& in);
  int fan;
  int tag_count;
  int tap;
};

// Transmission of disturbance values.
struct M_TOV_NA_3 {
  static constexpr std::size_t size = 8;
  static M_TOV_NA_3 Read(ByteReader& in);
  int tov;
  int fan;
  int acc;
  int ndv;
  int nfe;
};

// End of a transmission.
struct M_EOT_NA_3 {
  static constexpr std::size_t size = 5;
  static M_EOT_NA_3 Read(ByteReader& in);
  int too;
  int tov;
  int fan;
  int acc;
};

std::ostream& operator<<(std::ostream& out, const MEA& e);
std::ostream& operator<<(std::ostream& out, const NGD& e);
std::ostream& operator<<(std::ostream& out, const GIN& e);
std::ostream& operator<<(std::ostream& out, const GDD& e);
std::ostream& operator<<(std::ostream& out, const SOF& e);
std::ostream& operator<<(std::ostream& out, const M_TTM_TA_3& e);
std::ostream& operator<<(std::ostream& out, const M_TMR_TA_3& e);
std::ostream& operator<<(std::ostream& out, const M_MEI_NA_3& e);
std::ostream& operator<<(std::ostream& out, const M_TME_TA_3& e);
std::ostream& operator<<(std::ostream& out, const M_IRC_NA_3& e);
std::ostream& operator<<(std::ostream& out, const C_IGI_NA_3& e);
std::ostream& operator<<(std::ostream& out, const M_TGI_NA_3& e);
std::ostream& operator<<(std::ostream& out, const M_MEII_NA_3& e);
std::ostream& operator<<(std::ostream& out, const M_GD_XA_3& e);
std::ostream& operator<<(std::ostream& out, const M_GD_XA_3::DataSet& e);
std::ostream& operator<<(std::ostream& out, const M_GI_XA_3& e);
std::ostream& operator<<(std::ostream& out, const M_GI_XA_3::Element& e);
std::ostream& operator<<(std::ostream& out, const C_GRC_NA_3& e);
std::ostream& operator<<(std::ostream& out, const C_GC_NA_3& e);
std::ostream& operator<<(std::ostream& out, const C_GC_NA_3::DataSet& e);
std::ostream& operator<<(std::ostream& out, const M_LRD_TA_3& e);
std::ostream& operator<<(std::ostream& out, const C_ODT_NA_3& e);
std::ostream& operator<<(std::ostream& out, const M_RTD_TA_3& e);
std::ostream& operator<<(std::ostream& out, const M_RTC_NA_3& e);
std::ostream& operator<<(std::ostream& out, const M_RTT_NA_3& e);
std::ostream& operator<<(std::ostream& out, const M_TOT_NA_3& e);
std::ostream& operator<<(std::ostream& out, const M_TOT_NA_3::Tag& e);
std::ostream& operator<<(std::ostream& out, const M_TOV_NA_3& e);
std::ostream& operator<<(std::ostream& out, const M_EOT_NA_3& e);
std::ostream& operator<<(std::ostream& out, M_MEI_NA_3::Type position);
std::ostream& operator<<(std::ostream& out, M_MEII_NA_3::Type position);

}  // namespace quorin::iec103
