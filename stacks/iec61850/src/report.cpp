#include "quorin/iec61850/report.hpp"

#include <cstring>

#include "quorin/bytes/writer.hpp"
#include "quorin/iec61850/model.hpp"

namespace quorin::iec61850 {
namespace {

// The headers of the PDU and of its lists, the list name, and the two fields that only a segment has.
constexpr std::size_t kEnvelope = 19 + 8;

Bytes EncodeHeader(const ReportHeader& header, std::uint32_t options) {
  Bytes out;
  Value::Visible(header.id).AppendTo(out);
  Value::Bits(option::kSize, options).AppendTo(out);
  if (options & option::kSequenceNumber) Value::Unsigned(header.sequence_number).AppendTo(out);
  if (options & option::kTime) Value::BinaryTime(header.time_ms).AppendTo(out);
  if (options & option::kDataSet) Value::Visible(header.data_set).AppendTo(out);
  if (options & option::kOverflow) Value::Boolean(header.overflow).AppendTo(out);
  if (options & option::kEntryId) Value::Octets(ByteWriter().UintBe(header.entry_id, 8).bytes()).AppendTo(out);
  if (options & option::kRevision) Value::Unsigned(header.revision).AppendTo(out);
  return out;
}

Bytes EncodeReference(const mms::VariableSpec& member) {
  std::string text = ToText(member.name);
  for (const mms::Selection& step : member.path) {
    text += step.type == mms::Selection::kIndex ? "(" + std::to_string(step.index) + ")" : "$" + step.component;
  }
  return EncodeValues({Value::Visible(text)});
}

// What follows the header in one PDU.
struct Segment {
  std::vector<bool> included;
  Bytes references;
  Bytes values;
  Bytes reasons;

  std::size_t size() const {
    return 5 + (included.size() + 7) / 8 + references.size() + values.size() + reasons.size();
  }

  void AppendTo(Bytes& out) const {
    Value::BitString(included).AppendTo(out);
    for (const Bytes* part : {&references, &values, &reasons}) ber::Append(out, *part);
  }
};

std::vector<Segment> Split(std::uint32_t options, const std::vector<mms::VariableSpec>& members,
                           std::span<const ReportItem> items, std::size_t room) {
  const Segment empty{std::vector<bool>(members.size())};
  std::vector<Segment> segments{empty};
  for (const ReportItem& item : items) {
    const Bytes reference = options & option::kReference ? EncodeReference(members[item.index]) : Bytes();
    const Bytes reason = options & option::kReason ? EncodeValues({Value::Bits(trigger::kSize, item.reason)}) : Bytes();
    const std::size_t size = reference.size() + item.encoded_value.size() + reason.size();
    if (!segments.back().values.empty() && segments.back().size() + size > room) segments.push_back(empty);

    Segment& segment = segments.back();
    // A member cannot be split, so one that no PDU holds is reported as inaccessible.
    if (segment.size() + size > room) {
      Value::Failure(AccessError::kUnsupported).AppendTo(segment.values);
    } else {
      ber::Append(segment.values, item.encoded_value);
    }
    segment.included[item.index] = true;
    ber::Append(segment.references, reference);
    ber::Append(segment.reasons, reason);
  }
  return segments;
}

class Fields {
 public:
  explicit Fields(std::vector<Value> values) : values_(std::move(values)) {}

  bool empty() const { return next_ == values_.size(); }

  Value Take() {
    if (empty()) throw DecodeError("Report is too short");
    return std::move(values_[next_++]);
  }

  Value Take(Kind kind) {
    Value value = Take();
    if (value.kind() != kind) throw DecodeError("Report field has the wrong type");
    return value;
  }

 private:
  std::vector<Value> values_;
  std::size_t next_ = 0;
};

}  // namespace

std::vector<Bytes> EncodeReport(const ReportHeader& header, const std::vector<mms::VariableSpec>& members,
                                std::span<const ReportItem> items, std::size_t max_pdu_size) {
  Bytes start = EncodeHeader(header, header.options & ~option::kSegmented);
  const std::size_t room = max_pdu_size - std::min(max_pdu_size, kEnvelope + start.size());
  const std::vector<Segment> segments = Split(header.options, members, items, room);
  if (segments.size() > 1) start = EncodeHeader(header, header.options | option::kSegmented);

  std::vector<Bytes> pdus;
  for (std::uint32_t i = 0; i < segments.size(); ++i) {
    Bytes values = start;
    if (segments.size() > 1) {
      Value::Unsigned(i).AppendTo(values);
      Value::Boolean(i + 1 < segments.size()).AppendTo(values);
    }
    segments[i].AppendTo(values);
    pdus.push_back(mms::EncodeInformationReport({.list = kReportList}, values));
  }
  return pdus;
}

Report DecodeReport(std::vector<Value> values) {
  Fields in(std::move(values));
  Report report{.id = in.Take(Kind::kVisibleString).content()};
  const std::uint32_t options = in.Take(Kind::kBitString).AsBits().value_or(0);
  if (options & option::kSequenceNumber) in.Take();
  if (options & option::kTime) report.time_ms = in.Take().AsEpochMs();
  if (options & option::kDataSet) report.data_set = in.Take(Kind::kVisibleString).content();
  for (const std::uint32_t unused :
       {option::kOverflow, option::kEntryId, option::kRevision, option::kSegmented, option::kSegmented}) {
    if (options & unused) in.Take();
  }

  const Value included = in.Take();
  const auto member_count = included.BitStringSize();
  if (!member_count) throw DecodeError("Report has no inclusion bits");
  report.member_count = *member_count;
  // A report of a large data set names a few members: octets of members left out are passed over whole, eight at a
  // time where they can be.
  const char* octets = included.content().data() + 1;
  const std::size_t octet_count = (*member_count + 7) / 8;
  for (std::size_t at = 0; at < octet_count; ++at) {
    if (std::uint64_t word = 0; at % 8 == 0 && at + 8 <= octet_count) {
      std::memcpy(&word, octets + at, sizeof word);
      if (word == 0) {
        at += 7;
        continue;
      }
    }
    const auto octet = static_cast<std::uint8_t>(octets[at]);
    if (octet == 0) continue;
    const std::size_t first = at * 8;
    for (std::size_t i = first; i < std::min(first + 8, *member_count); ++i) {
      if ((octet & 0x80 >> (i - first)) == 0) continue;
      if (options & option::kReference) in.Take(Kind::kVisibleString);
      report.entries.push_back({.index = i, .value = {}});
      if (in.empty()) throw DecodeError("Report is too short");
    }
  }
  for (Report::Entry& entry : report.entries) entry.value = in.Take();
  if (options & option::kReason) {
    for (Report::Entry& entry : report.entries) entry.reason = in.Take(Kind::kBitString).AsBits().value_or(0);
  }
  // With values left over, there is no telling which belongs to which member.
  if (!in.empty()) throw DecodeError("Report is too long");
  return report;
}

std::string ReasonToString(std::uint32_t reason) {
  constexpr std::pair<std::uint8_t, const char*> kNames[] = {{trigger::kDataChange, "data-change"},
                                                             {trigger::kQualityChange, "quality-change"},
                                                             {trigger::kDataUpdate, "data-update"},
                                                             {trigger::kIntegrity, "integrity"},
                                                             {trigger::kInterrogation, "GI"}};
  std::string text;
  for (const auto& [bit, name] : kNames) {
    if (reason & bit) text += (text.empty() ? "" : ", ") + std::string(name);
  }
  return text.empty() ? "unknown" : text;
}

}  // namespace quorin::iec61850
