#pragma once

#include "quorin/iec61850/mms.hpp"

// IEC 61850 reports on the wire.
namespace quorin::iec61850 {

// The bits of TrgOps and of a reason for inclusion.
namespace trigger {
inline constexpr std::size_t kSize = 6;
inline constexpr std::uint8_t kDataChange = 1 << 1;
inline constexpr std::uint8_t kQualityChange = 1 << 2;
inline constexpr std::uint8_t kDataUpdate = 1 << 3;
inline constexpr std::uint8_t kIntegrity = 1 << 4;
inline constexpr std::uint8_t kInterrogation = 1 << 5;
inline constexpr std::uint8_t kOfAttributes = kDataChange | kQualityChange | kDataUpdate;
}  // namespace trigger

// The bits of OptFlds.
namespace option {
inline constexpr std::size_t kSize = 10;
inline constexpr std::uint32_t kSequenceNumber = 1 << 1;
inline constexpr std::uint32_t kTime = 1 << 2;
inline constexpr std::uint32_t kReason = 1 << 3;
inline constexpr std::uint32_t kDataSet = 1 << 4;
inline constexpr std::uint32_t kReference = 1 << 5;
inline constexpr std::uint32_t kOverflow = 1 << 6;
inline constexpr std::uint32_t kEntryId = 1 << 7;
inline constexpr std::uint32_t kRevision = 1 << 8;
inline constexpr std::uint32_t kSegmented = 1 << 9;
}  // namespace option

// The variable list under which every report travels.
inline const mms::Name kReportList{"", "RPT"};

struct ReportHeader {
  std::string id;
  std::uint32_t options = 0;
  std::uint32_t sequence_number = 0;
  std::uint64_t time_ms = 0;
  std::string data_set;
  bool overflow = false;
  std::uint64_t entry_id = 0;
  std::uint32_t revision = 0;
};

// A member of the data set as it was when it was reported.
struct ReportItem {
  std::uint32_t index = 0;
  std::uint8_t reason = 0;
  Bytes encoded_value;
};

// The PDUs of one report: several when it exceeds the PDU size. The items are in the order of the members.
std::vector<Bytes> EncodeReport(const ReportHeader& header, const std::vector<mms::VariableSpec>& members,
                                std::span<const ReportItem> items, std::size_t max_pdu_size);

// A received report, or one segment of it.
struct Report {
  struct Entry {
    std::size_t index = 0;
    Value value;
    std::uint32_t reason = 0;  // 0 when the report gives none
  };

  std::string id;
  std::optional<std::uint64_t> time_ms;
  std::optional<std::string> data_set;
  std::size_t member_count = 0;
  std::vector<Entry> entries;
  bool ambiguous = false;  // set by the client: it may as well be about the data set of another enabled block
};

// Throws DecodeError.
Report DecodeReport(std::vector<Value> values);

std::string ReasonToString(std::uint32_t reason);

}  // namespace quorin::iec61850
