#pragma once

#include <map>
#include <set>

#include "core/protocol_base.hpp"

namespace quorin::protocols {

// The gateway's own state as a device. A job names what kind of thing is read, a tag which one.
class QimHandler : public ProtocolBase {
 public:
  enum class JobType { kGpio, kGpioOutput, kBoard, kTraffic, kSms, kLed, kProcess, kUnknown };

  using ProtocolBase::ProtocolBase;

  static JobType GetJobType(const std::string& text);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  bool SetTag(const TagResult& value) override;
  std::string GetResultStr() override;

 private:
  bool ReadTags(const std::string& job_todo, double (*read)(const std::string&));
  void ReadTraffic(std::string interface);
  void ReadSmsCounters();
  TagResult Lookup(const Tag& tag, const char* missing) const;

  JobType job_type_ = JobType::kUnknown;
  std::map<std::string, double> values_;  // what the last job has read, by the todo of a tag
  // The totals of the last traffic job that got them. One that fails keeps what it has not computed, for the log.
  double rx_ = 0;
  double tx_ = 0;
  std::set<std::string> processes_;
};

}  // namespace quorin::protocols
