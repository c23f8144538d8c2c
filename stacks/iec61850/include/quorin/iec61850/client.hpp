#pragma once

#include <deque>
#include <map>

#include "quorin/iec61850/association.hpp"
#include "quorin/iec61850/control.hpp"
#include "quorin/iec61850/report.hpp"

namespace quorin::iec61850 {

// What a client needs to know of a report control block in order to enable it.
struct ReportBlockState {
  mms::Name name;
  std::string report_id;  // the block's own name when it has none
  std::string data_set;
  bool enabled = false;
  Value triggers;
  std::uint32_t integrity_period_ms = 0;
  std::optional<Value> entry_id;  // of a buffered block
};

// An IEC 61850 client for the life of one connection. Requests go out one at a time, in order.
//
// A callback gets nothing when the server refused the request or did not answer in time. Callbacks of requests that
// are open when the client is destroyed never run, and no callback may destroy the client.
class Client {
 public:
  static constexpr Millis kRequestTimeout{5000};

  template <typename T>
  using Callback = std::function<void(std::optional<T>)>;
  using ReportHandler = std::function<void(const Report&)>;
  using TerminationHandler = std::function<void(std::optional<AddCause> failure)>;

  struct EnableResult {
    bool all_accepted = false;
    bool enabled = false;
  };

  Client(Wire& wire, Clock& clock, std::function<void()> on_associated);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void Associate(std::optional<std::string> password) { association_.Call(std::move(password)); }
  void Receive(ByteView bytes) { association_.Receive(bytes); }
  void Wake();

  void Read(const mms::Name& variable, Callback<Value> done);
  void Write(const mms::Transfer& transfer, Callback<std::vector<WriteError>> done);
  void GetType(const mms::Name& variable, Callback<Variable> done);

  // Data sets and report control blocks go by their object references; the members come as "LD/LN.DO[FC]".
  void GetDataSetDirectory(const std::string& reference, Callback<std::vector<std::string>> done);
  void ReadDataSet(const std::string& reference, Callback<std::vector<Value>> done);
  void ReadReportBlock(const std::string& reference, Callback<ReportBlockState> done);
  // Writes the state's entry identifier, triggers and period, enables the block and asks for a general interrogation.
  // The handler replaces an earlier one of the same block.
  void EnableReportBlock(const ReportBlockState& block, std::size_t member_count, ReportHandler handler,
                         std::function<void(EnableResult)> done);

  // Sets the handler for the terminations of an Oper, and returns the one that it replaces.
  TerminationHandler ExpectTerminations(const mms::Name& operate, TerminationHandler handler);

  std::uint64_t UtcMs() const { return clock_.UtcMs(); }

 private:
  struct Request {
    Bytes service;
    Callback<ByteView> done;
  };

  struct Subscription {
    std::string report_id;
    std::string data_set;
    std::size_t member_count = 0;
    ReportHandler handler;
  };

  template <typename T, typename Decoder>
  void Ask(Bytes service, Decoder decode, Callback<T> done);
  void SendNext();
  void Complete(std::optional<ByteView> response);
  void OnPdu(ByteView bytes);
  void OnResponse(const mms::Confirmed& response);
  void OnInformationReport(mms::Transfer transfer);
  void OnReport(Report report);

  Clock& clock_;
  Association association_;
  std::deque<Request> requests_;
  std::uint32_t invoke_id_ = 0;
  Deadline timeout_{clock_};                           // runs while the first request is with the server
  std::map<std::string, Subscription> subscriptions_;  // by block
  std::map<std::string, TerminationHandler> termination_handlers_;
};

}  // namespace quorin::iec61850
