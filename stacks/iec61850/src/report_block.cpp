#include "report_block.hpp"

#include "quorin/bytes/writer.hpp"

namespace quorin::iec61850 {
namespace {

constexpr std::int64_t kImplicitReservationSeconds = 10;
constexpr std::int32_t kEntryIdSize = 8;

// Taken from the time, so that an identifier which a client kept over our restart names no other report.
std::uint64_t FirstEntryId(const Clock& clock) { return (clock.UtcMs() << 16) + 1; }

}  // namespace

Variable ReportBlock::Declare(std::string name, bool buffered, Edition edition) {
  Variable block{.name = std::move(name)};
  const auto add = [&](const char* field, Kind kind, std::int32_t size = 0) {
    block.children.push_back(SimpleVariable(field, kind, size));
  };
  add("RptID", Kind::kVisibleString, -129);
  add("RptEna", Kind::kBoolean);
  if (!buffered) add("Resv", Kind::kBoolean);
  add("DatSet", Kind::kVisibleString, -129);
  add("ConfRev", Kind::kUnsigned, 32);
  add("OptFlds", Kind::kBitString, -10);
  add("BufTm", Kind::kUnsigned, 32);
  add("SqNum", Kind::kUnsigned, buffered ? 16 : 8);
  add("TrgOps", Kind::kBitString, -6);
  add("IntgPd", Kind::kUnsigned, 32);
  add("GI", Kind::kBoolean);
  if (!buffered) return block;
  add("PurgeBuf", Kind::kBoolean);
  add("EntryID", Kind::kOctets, kEntryIdSize);
  add("TimeofEntry", Kind::kBinaryTime);
  if (edition != Edition::k1) add("ResvTms", Kind::kInteger, 16);
  return block;
}

ReportBlock::ReportBlock(Variable& block, const Model& model, Clock& clock, const ServerSettings& settings)
    : block_(block),
      model_(model),
      clock_(clock),
      buffered_(block.parent->name == "BR"),
      data_set_(model.FindDataSet(NameOf(Field("DatSet").content()))),
      buffer_(buffered_ ? settings.buffered_size : settings.unbuffered_size, FirstEntryId(clock)) {
  RestartIntegrity();
}

WriteError ReportBlock::Write(Variable& field, const Value& value, Peer& peer) {
  const std::string& name = field.name;
  if (name == "ConfRev" || name == "SqNum" || name == "TimeofEntry") return AccessError::kDenied;
  if (!AvailableTo(peer)) return AccessError::kTemporarilyUnavailable;
  if (const WriteError error = CheckValue(value, field)) return error;
  const bool flag = value.AsBoolean().value_or(false);
  if (enabled_ && name != "GI" && (name != "RptEna" || flag)) return AccessError::kTemporarilyUnavailable;
  if (name == "Resv" || name == "ResvTms") return WriteReservation(field, value, peer);

  WriteError error;
  if (name == "RptEna") {
    error = WriteEnable(flag);
  } else if (name == "GI") {
    error = WriteInterrogation(flag);
  } else if (name == "PurgeBuf") {
    if (flag) Purge();
  } else if (name == "EntryID") {
    if (!buffer_.ResumeAfter(ByteReader(AsBytes(value.content())).UintBe(kEntryIdSize))) {
      return AccessError::kInvalidValue;
    }
    field.value = value;
  } else {
    error = WriteSetting(field, value);
  }
  if (!error) Reserve(peer);
  return error;
}

WriteError ReportBlock::WriteEnable(bool enable) {
  if (enable == enabled_) return std::nullopt;
  if (!data_set_) return AccessError::kInvalidValue;
  enabled_ = enable;
  Field("RptEna") = Value::Boolean(enable);
  if (enable) {
    Field("SqNum") = Value::Unsigned(0);
  } else if (buffered_) {
    // What was sent may not have arrived, so it is sent again unless the next client says where it stands.
    buffer_.ResumeAfter(0);
    ShowEntry(buffer_.Newest());
  } else {
    Purge();
  }
  RestartIntegrity();
  return std::nullopt;
}

WriteError ReportBlock::WriteInterrogation(bool wanted) {
  if (wanted && !enabled_) return AccessError::kTemporarilyUnavailable;
  if (wanted && Triggers(trigger::kInterrogation)) ReportAll(trigger::kInterrogation);
  return std::nullopt;
}

WriteError ReportBlock::WriteSetting(Variable& field, Value value) {
  // One form for each setting, so that writing back what was read is never taken for a change.
  if (const auto bits = value.AsBits()) value = Value::Bits(static_cast<std::size_t>(-field.size), *bits & ~1u);
  if (const auto number = value.AsInteger()) value = Value::Unsigned(static_cast<std::uint32_t>(*number));
  if (field.name == "DatSet") {
    const DataSet* data_set = model_.FindDataSet(NameOf(value.content()));
    if (!data_set && !value.content().empty()) return AccessError::kInvalidValue;
    if (data_set) value = Value::Visible(ToText(data_set->name));
    if (data_set != data_set_) Field("ConfRev") = Value::Unsigned(Number("ConfRev") + 1);
    data_set_ = data_set;
  }
  if (value == field.value) return std::nullopt;
  field.value = std::move(value);
  if (field.name == "OptFlds") return std::nullopt;
  Purge();
  RestartIntegrity();
  return std::nullopt;
}

WriteError ReportBlock::WriteReservation(Variable& field, const Value& value, Peer& peer) {
  const std::int64_t wanted = buffered_ ? *value.AsInteger() : *value.AsBoolean();
  if (wanted < 0) return AccessError::kInvalidValue;
  field.value = value;
  wanted == 0 ? Release() : Reserve(peer);
  return std::nullopt;
}

bool ReportBlock::AvailableTo(const Peer& peer) const {
  if (owner_) return owner_ == &peer;
  return !reservation_.running() || owner_address_ == peer.address;
}

void ReportBlock::Reserve(Peer& peer) {
  owner_ = &peer;
  owner_address_ = peer.address;
  reservation_.Cancel();
  if (!buffered_) Field("Resv") = Value::Boolean(true);
  if (Variable* time = block_.Find("ResvTms"); time && time->value.AsInteger() == 0) {
    time->value = Value::Integer(kImplicitReservationSeconds);
  }
}

void ReportBlock::Release() {
  owner_ = nullptr;
  reservation_.Cancel();
  if (!buffered_) Field("Resv") = Value::Boolean(false);
  if (Variable* time = block_.Find("ResvTms")) time->value = Value::Integer(0);
}

void ReportBlock::Forget(const Peer& peer) {
  if (owner_ != &peer) return;
  WriteEnable(false);
  if (!buffered_) return Release();
  // A position that this client wrote without enabling must not hide reports from the next.
  buffer_.ResumeAfter(0);
  ShowEntry(buffer_.Newest());
  owner_ = nullptr;
  const Variable* time = block_.Find("ResvTms");
  reservation_.Start(std::chrono::seconds(time ? *time->value.AsInteger() : kImplicitReservationSeconds));
}

void ReportBlock::Wake() {
  if (reservation_.Expired()) Release();
  if (buffer_time_.Expired()) CloseGathered();
  if (integrity_.Expired()) {
    ReportAll(trigger::kIntegrity);
    RestartIntegrity();
  }
}

void ReportBlock::OnChanges(const Changes& changes) {
  if (!collecting()) return;
  const std::uint32_t wanted = *Field("TrgOps").AsBits();
  // The first of two changes of one member must not be overwritten.
  for (const auto& [index, reason] : changes) {
    if ((reason & wanted) && gathered_.contains(index)) CloseGathered();
  }
  for (const auto& [index, reason] : changes) {
    if (reason & wanted) gathered_[index] = Snapshot(index, static_cast<std::uint8_t>(reason & wanted));
  }
  if (gathered_.empty() || buffer_time_.running()) return;
  gathered_since_ms_ = clock_.UtcMs();
  const Millis buffer_time(Number("BufTm"));
  buffer_time == Millis(0) ? CloseGathered() : buffer_time_.Start(buffer_time);
}

ReportItem ReportBlock::Snapshot(std::uint32_t index, std::uint8_t reason) const {
  ReportItem item{index, reason};
  AppendValue(item.encoded_value, *data_set_->variables[index]);
  return item;
}

void ReportBlock::CloseGathered() {
  buffer_time_.Cancel();
  if (gathered_.empty()) return;
  std::vector<ReportItem> items;
  items.reserve(gathered_.size());
  for (auto& [index, item] : gathered_) items.push_back(std::move(item));
  gathered_.clear();
  Add(gathered_since_ms_, items);
}

void ReportBlock::ReportAll(std::uint8_t reason) {
  CloseGathered();
  // A large report must not push out of the buffer an event that could leave now.
  SendWaiting();
  std::vector<ReportItem> items;
  items.reserve(data_set_->variables.size());
  for (std::uint32_t i = 0; i < data_set_->variables.size(); ++i) items.push_back(Snapshot(i, reason));
  Add(clock_.UtcMs(), items);
}

void ReportBlock::Add(std::uint64_t time_ms, const std::vector<ReportItem>& items) {
  buffer_.Add(time_ms, items);
  if (!enabled_) ShowEntry(buffer_.Newest());
}

void ReportBlock::Purge() {
  gathered_.clear();
  buffer_time_.Cancel();
  buffer_.Clear();
  ShowEntry(nullptr);
}

void ReportBlock::RestartIntegrity() {
  const Millis period(Number("IntgPd"));
  collecting() && Triggers(trigger::kIntegrity) && period > Millis(0) ? integrity_.Start(period) : integrity_.Cancel();
}

// An enabled block shows the last report sent, a disabled one the last report buffered.
void ReportBlock::ShowEntry(const ReportBuffer::Entry* entry) {
  if (!buffered_) return;
  Field("EntryID") = Value::Octets(ByteWriter().UintBe(entry ? entry->id : 0, kEntryIdSize).bytes());
  Field("TimeofEntry") = Value::BinaryTime(entry ? entry->time_ms : 0);
}

void ReportBlock::SendWaiting() {
  while (enabled_ && owner_->association.ready_to_send()) {
    const ReportBuffer::Entry* entry = buffer_.TakeUnsent();
    if (!entry) break;
    Send(*entry);
    ShowEntry(entry);
  }
  if (!buffered_) buffer_.DropSent();
}

void ReportBlock::Send(const ReportBuffer::Entry& entry) {
  ReportHeader header{.id = Field("RptID").content(),
                      .options = *Field("OptFlds").AsBits(),
                      .sequence_number = Number("SqNum"),
                      .time_ms = entry.time_ms,
                      .data_set = Field("DatSet").content(),
                      .overflow = buffer_.TakeOverflow(),
                      .entry_id = entry.id,
                      .revision = Number("ConfRev")};
  if (header.id.empty()) header.id = ToText(NameOf(block_));
  if (!buffered_) header.options &= ~(option::kOverflow | option::kEntryId);

  Association& association = owner_->association;
  for (const Bytes& pdu : EncodeReport(header, data_set_->members, entry.Items(), association.max_pdu_size())) {
    association.Send(pdu);
  }
  Field("SqNum") = Value::Unsigned((header.sequence_number + 1) & (buffered_ ? 0xFFFF : 0xFF));
}

}  // namespace quorin::iec61850
