#include "core/protocol_base.hpp"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <thread>
#include <utility>

#include "core/communication_status.hpp"
#include "quorin/io/stop.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/local_time.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin::protocols {
namespace {

using namespace log::colour;

const char* Colour(bool good) { return good ? kGreen : kRed; }

std::bitset<32> Bits(std::int64_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

bool Answered(WriteOutcome outcome) { return outcome == WriteOutcome::kConfirmed || outcome == WriteOutcome::kRefused; }

namespace {}  // namespace

TagResult TagValue(const Tag& tag, double value) { return {{.value = value}, &tag}; }

TagResult TagFailure(const Tag& tag, const std::string& error) {
  TagResult result{{}, &tag};
  result.record.Set(RedisRecord::Flag::nt);
  if (!error.empty()) result.record.Set("ERROR", error);
  return result;
}

ProtocolBase::ProtocolBase(boost::asio::io_context& io, const Device& device)
    : io_(io), endpoint_(device.driver.GetProperty<std::string>("ENDPOINT", "")), device_(device) {}

JobResult ProtocolBase::PerformJob(const Job& job, std::chrono::nanoseconds poll_delay) {
  JobResult result{.job = &job, .start = NowMs()};
  last_error_.clear();
  if (job.IsDeviceStatus()) {
    result.success = true;
    return result;
  }

  result.success = previous_job_ok_ = TryJob(job, poll_delay);
  for (const Tag& tag : job.tags) {
    result.tags.push_back(result.success ? TryTag(tag) : TagFailure(tag, last_error_));
    RedisRecord& record = result.tags.back().record;
    if (record.timestamp == 0) record.timestamp = NowMs();
  }
  UpdateCommunicationStatus(io_, device_, result.success);
  result.end = NowMs();
  return result;
}

bool ProtocolBase::TryJob(const Job& job, std::chrono::nanoseconds poll_delay) {
  // A device that is known to be down gets one try, so that it does not hold up the rest of its line.
  for (int tries = previous_job_ok_ ? std::max(job.retry_counter, 1) : 1; tries > 0; --tries) {
    const auto next_try = std::chrono::steady_clock::now() + poll_delay;
    try {
      if (FetchData(job.todo)) return true;
      if (tries > 1) std::this_thread::sleep_until(next_try);
    } catch (const io::Interrupted&) {
      throw;
    } catch (const std::exception& error) {
      last_error_ = error.what();
      QLOG_WARN("JOB") << "Failed to perform job " << job.name << ": " << last_error_;
    }
    if (io::StopRequested(io_)) throw io::Interrupted();
  }
  return false;
}

TagResult ProtocolBase::TryTag(const Tag& tag) {
  try {
    return {FetchTag(tag).record, &tag};
  } catch (const io::Interrupted&) {
    throw;
  } catch (const std::exception& error) {
    QLOG_WARN("TAG") << "Failed to fetch tag " << tag.name << ": " << error.what();
    return TagFailure(tag, error.what());
  }
}

JobResult ProtocolBase::InitToNT(const Job& job) {
  JobResult result{.job = &job};
  for (const Tag& tag : job.tags) {
    result.tags.push_back(TagFailure(tag));
    result.tags.back().record.timestamp = NowMs();
  }
  result.end = NowMs();
  return result;
}

WriteOutcome ProtocolBase::TryWrite(const TagResult& value) {
  const unsigned opened = transports_opened_;
  refused_ = false;
  try {
    if (SetTag(value)) return WriteOutcome::kConfirmed;
  } catch (const io::Interrupted&) {
    throw;
  } catch (const std::exception& error) {
    last_error_ = error.what();
    QLOG_WARN("TAG") << "Failed to write tag " << value.tag->name << ": " << last_error_;
  }
  if (refused_) return WriteOutcome::kRefused;
  return transports_opened_ == opened ? WriteOutcome::kNotSent : WriteOutcome::kUnknown;
}

PulseResult ProtocolBase::PulseTag(const TagResult& mask, const RedisRecord& previous, unsigned ms) {
  // Beyond 2^53 a record has lost the low bits.
  const bool previous_known = std::abs(previous.value) < 0x1p53;
  if (!previous_known && PulseNeedsPreviousValue(*mask.tag))
    return {.ok = Fail("TAG", "Pulse needs the present value")};
  field::PulseValues values{};
  try {
    values = field::PulseOf(previous_known ? previous.value : 0, mask.record.value, PulseField(*mask.tag));
  } catch (const std::runtime_error& error) {
    return {.ok = Fail("TAG", error.what())};
  }
  const auto step = [&mask](double value) {
    QLOG_DEBUG("TAG") << "Writing:   " << Bits(static_cast<std::int64_t>(value));
    TagResult write = mask;
    write.record.value = value;
    return write;
  };

  QLOG_DEBUG("TAG") << "Writing pulse for " << ms << "ms ";
  QLOG_DEBUG("TAG") << "Old value: " << Bits(previous_known ? field::TruncateToInt64(previous.value) : 0);
  QLOG_DEBUG("TAG") << "Mask:      " << Bits(field::TruncateToInt64(mask.record.value));
  // An on write without a valid answer may have switched the output on all the same.
  const WriteOutcome on = TryWrite(step(values.on));
  if (on == WriteOutcome::kRefused || on == WriteOutcome::kNotSent) return {};
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  TagResult off = step(values.off);
  // Until the device has answered it, the output may be on.
  const WriteOutcome outcome = TryWrite(off);
  const bool on_known = on == WriteOutcome::kConfirmed;
  if (!Answered(outcome)) return {.on_known = on_known, .off = std::move(off)};
  return {.ok = on_known && outcome == WriteOutcome::kConfirmed, .on_known = on_known};
}

void ProtocolBase::BeginCommand() {
  last_error_.clear();
  open_error_.clear();
  opened_before_command_ = transports_opened_;
}

std::string ProtocolBase::CommandResultStr(bool ok) {
  if (ok || transports_opened_ != opened_before_command_) return GetResultStr();
  if (!last_error_.empty()) return last_error_;
  return open_error_.empty() ? "nothing was sent" : open_error_;
}

void ProtocolBase::LogJob(const JobResult& result) {
  QLOG_DEBUG("JOB") << Colour(result.success) << "[JOB] " << kReset << device_.name << ": " << result.job->name << " - "
                    << "REQ: " << GetRequestStr(result.job->todo) << " RES: " << GetResultStr() << std::setw(24)
                    << GetTimeStr(result.end);
  for (const TagResult& tag : result.tags) LogTag(tag);
}

void ProtocolBase::LogTag(const TagResult& result) {
  const RedisRecord& record = result.record;
  QLOG_DEBUG("TAG") << Colour(!record.Exists(RedisRecord::Flag::nt)) << "[TAG] " << kReset << std::left << std::fixed
                    << std::setprecision(3) << std::setw(12) << record.value << std::setw(19)
                    << GetTimeStr(record.timestamp) << " (" << record.timestamp << ") - " << std::setw(30)
                    << result.tag->name.substr(0, 30);
}

std::string ProtocolBase::GetTimeStr(std::uint64_t ms) {
  return log::LocalTimeText(static_cast<std::time_t>(ms / 1000));
}

Transport ProtocolBase::OpenSerial(const io::SerialConfig& config, int timeout_ms, int char_timeout_ms) {
  Transport port = MakeSerialPort(io_, config);
  port->char_timeout_ms = char_timeout_ms;
  return Open(std::move(port), timeout_ms);
}

Transport ProtocolBase::OpenEndpointOrSerial(const io::SerialConfig& config, int timeout_ms, int char_timeout_ms) {
  return endpoint_.empty() ? OpenSerial(config, timeout_ms, char_timeout_ms) : OpenEndpoint(timeout_ms);
}

Transport ProtocolBase::OpenEndpointOrTcp(const std::string& host, int port, int timeout_ms) {
  return endpoint_.empty() ? Open(MakeTcpClient(io_, host, port), timeout_ms) : OpenEndpoint(timeout_ms);
}

Transport ProtocolBase::Open(Transport transport, int timeout_ms) {
  transport->io_timeout_ms = timeout_ms;
  if (transport->Open()) {
    ++transports_opened_;
    ReportOpen({});
    return transport;
  }
  open_error_ = transport->last_error;
  ReportOpen(open_error_);
  return nullptr;
}

void ProtocolBase::ReportOpen(const std::string& failure) {
  if (failure.empty()) return reported_open_error_.clear();
  if (std::exchange(reported_open_error_, failure) != failure) {
    std::cerr << "fieldreader: " << device_.alias << ": " << failure << std::endl;
  }
}

Transport ProtocolBase::OpenEndpoint(int timeout_ms) {
  Transport transport = CreateEndpoint(endpoint_);
  ++transports_opened_;
  transport->io_timeout_ms = timeout_ms;
  return transport;
}

bool ProtocolBase::Fail(const char* log_prefix, std::string error) {
  last_error_ = std::move(error);
  QLOG_WARN(log_prefix) << last_error_;
  return false;
}

}  // namespace quorin::protocols
