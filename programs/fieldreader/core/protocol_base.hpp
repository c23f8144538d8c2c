#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/device_options.hpp"
#include "core/endpoint.hpp"
#include "core/model.hpp"
#include "quorin/field/number_format.hpp"
#include "quorin/field/text.hpp"
#include "quorin/log/log.hpp"
#include "quorin/redis_record.hpp"

namespace quorin::protocols {

using fieldreader::Device;
using fieldreader::Driver;
using fieldreader::Job;
using fieldreader::Tag;

struct TagResult {
  RedisRecord record;
  const Tag* tag = nullptr;
};

struct JobResult {
  const Job* job = nullptr;
  std::uint64_t start = 0;  // milliseconds since the epoch
  std::uint64_t end = 0;
  bool success = false;
  std::vector<TagResult> tags;
};

// A tag's value. The time is left for PerformJob to fill in.
TagResult TagValue(const Tag& tag, double value);

// No value: the flag nt, and the attribute ERROR unless the text is empty.
TagResult TagFailure(const Tag& tag, const std::string& error = "");

// How a write went, as far as the device has said: it confirmed it; it refused it; nothing was sent; or no valid answer
// came, so that it may have been carried out.
enum class WriteOutcome { kConfirmed, kRefused, kNotSent, kUnknown };

bool Answered(WriteOutcome outcome);

struct PulseResult {
  bool ok = false;               // both writes were confirmed
  bool on_known = false;         // the device confirmed the on write
  std::optional<TagResult> off;  // an off write that the device has not answered: until it does, the output may be on
};

// Serves one device. The base runs jobs, retries, pulses and the communication status; a handler adds the protocol.
// Its constructor reads the device's options and throws when they are bad.
class ProtocolBase {
 public:
  // The device must outlive the handler.
  ProtocolBase(boost::asio::io_context& io, const Device& device);
  ProtocolBase(const ProtocolBase&) = delete;
  ProtocolBase& operator=(const ProtocolBase&) = delete;
  virtual ~ProtocolBase() = default;

  // The whole exchange for a job or a raw request. It keeps what FetchTag needs, and fails by returning false
  // (with last_error_ set, if there is something to tell) or by throwing. Let io::Interrupted pass.
  virtual bool FetchData(const std::string& /*todo*/) { return false; }

  // One value of the answer; called only after FetchData has succeeded for the tag's job. May throw.
  virtual TagResult FetchTag(const Tag& tag) { return {{}, &tag}; }

  // Writes the record's value, which may be NaN. May throw.
  virtual bool SetTag(const TagResult& /*value*/) { return false; }

  // For the log.
  virtual std::string GetResultStr() { return "NA"; }
  virtual std::string GetRequestStr(const std::string& todo) { return todo; }

  // Tries the job until it succeeds, `poll_delay` apart. Throws io::Interrupted when the program is told to stop.
  JobResult PerformJob(const Job& job, std::chrono::nanoseconds poll_delay);

  static JobResult InitToNT(const Job& job);

  // SetTag, and what it means for the device: an exception counts as no valid answer once a transport has opened.
  WriteOutcome TryWrite(const TagResult& value);

  // Sets the bits of the mask, sleeps, and clears them; the other bits keep their previous state. Once the on write
  // may have been carried out, the off write follows, and the result holds it when the device has not answered it.
  PulseResult PulseTag(const TagResult& mask, const RedisRecord& previous, unsigned ms);

  // A command's own outcome, for the log. GetResultStr tells of the last exchange, which is another job's when the
  // command sent nothing.
  void BeginCommand();
  std::string CommandResultStr(bool ok);

  void LogJob(const JobResult& result);
  static void LogTag(const TagResult& result);

  // "2024-05-17 13:45:00", in local time.
  static std::string GetTimeStr(std::uint64_t ms);

  const Device& device() const { return device_; }
  const std::string& LastError() const { return last_error_; }

 protected:
  // The usual pause that ends an answer of unknown length on a serial line.
  static constexpr int kCharTimeoutMs = 300;

  // Whether the tag is polled and holds several bits, so that a pulse without its present value would clear the others.
  virtual bool PulseNeedsPreviousValue(const Tag& /*tag*/) { return false; }

  // The bits that a pulse works on.
  virtual field::BitField PulseField(const Tag& /*tag*/) { return {}; }

  // The transport for one exchange, with its time-outs set; null when it does not open, which open_error_ explains.
  Transport OpenSerial(const io::SerialConfig& config, int timeout_ms, int char_timeout_ms = kCharTimeoutMs);

  // The same, unless the device has the option ENDPOINT. That transport has no character time-out, and throws when it
  // does not open.
  Transport OpenEndpointOrSerial(const io::SerialConfig& config, int timeout_ms, int char_timeout_ms = kCharTimeoutMs);
  Transport OpenEndpointOrTcp(const std::string& host, int port, int timeout_ms);

  Transport CreateEndpoint(const std::string& url) { return protocols::CreateEndpoint(io_, url); }

  // Sets last_error_ and logs it as a warning. Returns false.
  bool Fail(const char* log_prefix, std::string error);

  // Tells whether the device's line or connection opened; why not, when it did not. A line that does not open is named
  // on standard error, since the transports' own lines show only with a debug switch: once, until it opens again.
  void ReportOpen(const std::string& failure);

  const Driver& driver() const { return device_.driver; }

  boost::asio::io_context& io_;
  const std::string endpoint_;
  std::string last_error_;  // becomes the ERROR of the tags of a failed job
  std::string open_error_;
  bool refused_ = false;  // the device answered the last write, and did not carry it out

 private:
  bool TryJob(const Job& job, std::chrono::nanoseconds poll_delay);
  TagResult TryTag(const Tag& tag);
  Transport Open(Transport transport, int timeout_ms);
  Transport OpenEndpoint(int timeout_ms);

  const Device& device_;
  std::string reported_open_error_;  // on standard error, until the transport opens again
  bool previous_job_ok_ = true;
  unsigned transports_opened_ = 0;
  unsigned opened_before_command_ = 0;
};

}  // namespace quorin::protocols
