#pragma once

#include <map>

#include "quorin/iec61850/server.hpp"
#include "report_buffer.hpp"

namespace quorin::iec61850 {

// A server's report control block, buffered or not. Its settings live in the model, where clients read them.
class ReportBlock {
 public:
  // The reasons for which members of a data set have changed, by index.
  using Changes = std::map<std::uint32_t, std::uint8_t>;

  // The variable that stands for a block in the model.
  static Variable Declare(std::string name, bool buffered, Edition edition);

  ReportBlock(Variable& block, const Model& model, Clock& clock, const ServerSettings& settings);

  const DataSet* data_set() const { return data_set_; }

  WriteError Write(Variable& field, const Value& value, Peer& peer);
  void OnChanges(const Changes& changes);
  void SendWaiting();
  void Forget(const Peer& peer);
  void Wake();

 private:
  Value& Field(std::string_view name) { return block_.Find(name)->value; }
  std::uint32_t Number(std::string_view name) { return static_cast<std::uint32_t>(*Field(name).AsInteger()); }
  bool Triggers(std::uint8_t reason) { return *Field("TrgOps").AsBits() & reason; }
  bool collecting() const { return data_set_ && (buffered_ || enabled_); }

  WriteError WriteEnable(bool enable);
  WriteError WriteInterrogation(bool wanted);
  WriteError WriteSetting(Variable& field, Value value);
  WriteError WriteReservation(Variable& field, const Value& value, Peer& peer);

  bool AvailableTo(const Peer& peer) const;
  void Reserve(Peer& peer);
  void Release();

  ReportItem Snapshot(std::uint32_t index, std::uint8_t reason) const;
  void CloseGathered();
  void ReportAll(std::uint8_t reason);
  void Add(std::uint64_t time_ms, const std::vector<ReportItem>& items);
  void Purge();
  void RestartIntegrity();
  void ShowEntry(const ReportBuffer::Entry* entry);
  void Send(const ReportBuffer::Entry& entry);

  Variable& block_;
  const Model& model_;
  Clock& clock_;
  const bool buffered_;
  const DataSet* data_set_;
  bool enabled_ = false;

  Peer* owner_ = nullptr;
  std::string owner_address_;  // outlasts the connection while a buffered block is kept for its owner
  Deadline reservation_{clock_};

  std::map<std::uint32_t, ReportItem> gathered_;
  std::uint64_t gathered_since_ms_ = 0;
  Deadline buffer_time_{clock_};
  Deadline integrity_{clock_};
  ReportBuffer buffer_;
};

}  // namespace quorin::iec61850
