/*
 * Reads a data set's directory from the server, enables its report control blocks and turns
 * reported members into records for the signals bound to them. Start runs a chain of asynchronous
 * steps: the directory, Bind, a test read of the values, then the reports one after another. Bind
 * has to precede the reports, since it sets the member count they hand to the connection and the
 * table that Store indexes. The callbacks hold this object and a reference to the connection, so
 * both must outlive them.
 */
#include "dataset.hpp"

#include <ctime>

#include "log_prefixes.hpp"
#include "member_layout.hpp"
#include "quorin/iec61850-common/adapters.hpp"
#include "quorin/log/log.hpp"

namespace Iec61850Collector {
namespace {

constexpr std::chrono::seconds kRestartDelay(5);
// Limits the debug line only; the record is made from the whole value.
constexpr std::size_t kLoggedValueLength = 499;

// ctime_r ends its text with a newline after 24 characters, which is cut off here. A time it
// cannot convert gives an empty text.
std::string LocalTime(std::uint64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  char text[32];
  return ::ctime_r(&time, text) ? std::string(text, 24) : "";
}

}  // namespace

void Report::Start(stack::Client& connection, Done done) {
  connection.ReadReportBlock(config_.reference, [this, &connection, done](auto block) {
    if (block) return Enable(connection, std::move(*block), done);
    QLOG_ERROR(kReportLog) << "Failed to get RCB values for " << config_.reference;
    done(false);
  });
}

void Report::Enable(stack::Client& connection, stack::ReportBlockState block, Done done) {
  if (block.enabled) {
    QLOG_ERROR(kReportLog) << "Report for " << config_.reference << " is already enabled";
    ScheduleRestart(connection);
  }
  // A configured period of 0 keeps the one just read from the server.
  if (config_.integrity_period_ms != 0) block.integrity_period_ms = config_.integrity_period_ms;
  connection.EnableReportBlock(
      block, member_count_, [this](const stack::Report& report) { ReportCallback(report); },
      [this, &connection, done](stack::Client::EnableResult result) {
        if (!result.all_accepted) QLOG_ERROR(kReportLog) << "Failed to set RCB values for " << config_.reference;
        if (!result.enabled) ScheduleRestart(connection);
        // A block that was not enabled still counts as started, because the timer has taken it
        // over. Reporting a failure would make StartInTurn give up the blocks after it.
        done(true);
      });
}

// Goes back to reading the block, so each attempt works on its current state. Once the read
// succeeds, Enable decides whether another attempt is needed. The timer's callback uses the
// connection, so Stop has to come before the connection is destroyed.
void Report::ScheduleRestart(stack::Client& connection) {
  restart_timer_.Start(kRestartDelay, [this, &connection] {
    Start(connection, [this, &connection](bool read) {
      // One unanswered read must not leave the block disabled for as long as the connection lasts.
      if (!read) ScheduleRestart(connection);
    });
  });
}

void Report::ReportCallback(const stack::Report& report) const {
  QLOG_DEBUG(kReportLog) << "Received report for " << config_.reference << " with rptId=" << report.id;
  if (report.time_ms) {
    const std::uint64_t seconds = *report.time_ms / 1000;
    QLOG_DEBUG(kReportLog) << "Report for " << config_.reference << " contains timestamp (" << seconds
                           << "): " << LocalTime(seconds);
  }
  handler_(report);
}

// The handlers capture this, so the object must stay where it was built. The signals are kept by
// reference and Bind stores pointers into them, so their vector must outlive the data set and stay
// unchanged.
Dataset::Dataset(boost::asio::io_context& io, const DatasetConfig& config, quorin::RecordCache& cache,
                 const std::vector<Iec61850::Signal>& signals)
    : reference_(config.reference), cache_(cache), signals_(signals) {
  for (const RCBConfig& block : config.blocks) {
    reports_.emplace_back(io, block, [this](const stack::Report& report) { Store(report); });
  }
}

void Dataset::Start(stack::Client& connection, Done done) {
  QLOG_DEBUG(kDatasetLog) << "Reading dataset " << reference_;
  connection.GetDataSetDirectory(reference_, [this, &connection, done](const auto& directory) {
    if (!directory) {
      QLOG_ERROR(kDatasetLog) << "Reading dataset " << reference_
                              << " directory failed; quitting further parsing for dataset";
      return done(false);
    }
    Bind(*directory);
    ReadDataSetValues(connection, done);
  });
}

// This only proves that the data set can be read. The first records come from the general interrogation.
void Dataset::ReadDataSetValues(stack::Client& connection, Done done) {
  connection.ReadDataSet(reference_, [this, &connection, done](const auto& values) {
    // An empty answer counts as a failure too, and then none of the reports is started.
    if (!values || values->empty()) {
      QLOG_ERROR(kDatasetLog) << "Reading dataset " << reference_ << " failed; quitting further parsing for dataset";
      return done(false);
    }
    QLOG_DEBUG(kDatasetLog) << "Installed dataset " << reference_;
    StartInTurn(reports_.begin(), reports_.end(), connection, done);
  });
}

void Dataset::Stop() {
  QLOG_DEBUG(kDatasetLog) << "Stopping " << reference_;
  for (Report& report : reports_) report.Stop();
}

void Dataset::Bind(const std::vector<std::string>& directory) {
  std::map<std::string, std::vector<const Iec61850::Signal*>> by_member;
  for (const Iec61850::Signal& signal : signals_) {
    // Builds the key in the notation of the directory: "LD0/MMXU1.TotW" with constraint "MX"
    // becomes "LD0/MMXU1.TotW[MX]". Several signals may share a member, for example for different
    // attributes of it.
    by_member[signal.object_reference + "[" + signal.constraint + "]"].push_back(&signal);
  }
  // Start may run again, and appending to the old table would shift the positions.
  members_.clear();
  // A member without signals still gets a row, with an empty list, so that row numbers equal the
  // positions used in reports.
  for (const std::string& reference : directory) members_.push_back({reference, by_member[reference]});
  for (Report& report : reports_) report.set_member_count(members_.size());
}

void Dataset::Store(const stack::Report& report) {
  // The block reports some other data set, whose values would land on the wrong signals.
  if (report.member_count != members_.size()) {
    QLOG_ERROR(kReportLog) << "Report " << report.id << " has " << report.member_count << " members, but dataset "
                           << reference_ << " has " << members_.size();
    return;
  }
  if (report.ambiguous) {
    QLOG_ERROR(kReportLog) << "Report " << report.id << " fits several datasets; give their blocks different RptIDs";
    return;
  }
  for (const stack::Report::Entry& entry : report.entries) {
    const Member& member = members_[entry.index];
    for (const Iec61850::Signal* signal : member.signals) Store(*signal, entry.value);
    QLOG_DEBUG(kReportLog) << member.reference << " (reason: " << stack::ReasonToString(entry.reason)
                           << "): " << entry.value.ToString().substr(0, kLoggedValueLength);
  }
}

void Dataset::Store(const Iec61850::Signal& signal, const stack::Value& member) {
  const auto reading = ParseReportValuesToRedisRecord(signal.cdc, signal.value_attribute, member);
  if (!reading) {
    QLOG_ERROR(kReportLog) << "Failed conversion to a Redis element";
    return;
  }
  // A value of an unexpected type is still stored and published, as NaN. Only a layout that could
  // not be resolved leaves the previous record in place.
  const Iec61850::MMSToRedisAdapter adapter(*reading->value, reading->quality, reading->time_ms, signal.cdc,
                                            signal.type, /*control_form=*/false);
  cache_.Set(signal.output_topic, adapter.record, 1, /*publish=*/true);
}

}  // namespace Iec61850Collector
