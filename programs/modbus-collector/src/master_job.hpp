#pragma once

#include <deque>
#include <list>
#include <vector>

#include "tag.hpp"
#include "tag_writer.hpp"
#include "todo.hpp"

namespace ModbusCollector {

class MasterJobIf;

// A station, as its jobs see it.
class MasterApplicationIf {
 public:
  virtual ~MasterApplicationIf() = default;

  virtual const std::string& Name() const = 0;
  virtual bool IsOnline() const = 0;
  virtual void ReEvaluateJobs() = 0;
  virtual std::uint64_t HighPriorityRequest() = 0;

  // Hands a write job to the scheduler. False while the link is down.
  virtual bool WriteJob(MasterJobIf& job) = 0;
};

// STOPPED is a loss of the link for good, when the collector stops: nothing is answered then, as Redis may be why.
enum class JobCompletion { SUCCESS, FAILURE_BAD_RESPONSE, FAILURE_RESPONSE_TIMEOUT, FAILURE_NO_COMMS, STOPPED };

// When a job is next due: a period after a success, and 2, 4, 8, then always 10 periods after failures.
class JobBehavior {
 public:
  explicit JobBehavior(Modbus::Milliseconds period) : period_(period) { Reset(); }

  Modbus::TimePoint expiration() const { return expiration_; }

  void OnSuccess(Modbus::TimePoint now);
  void OnFailure(Modbus::TimePoint now);

  // As OnFailure, but due within ten seconds whatever the period: a pulse's off write that the slave left unanswered.
  void OnFailedOffWrite(Modbus::TimePoint now);

  // Due at once.
  void Reset();

 private:
  Modbus::Milliseconds period_;
  Modbus::Milliseconds retry_delay_;
  Modbus::TimePoint expiration_;
};

// One configured transaction with its tags, and the queue of the writes that commands to those tags ask for. A run is
// BuildRequest, perhaps OnResponse, and CompleteJob.
// How a queued write ended: the slave confirmed it; it was refused or never sent; or no valid answer came, so it may
// have been carried out.
enum class WriteOutcome { CONFIRMED, NOT_WRITTEN, UNKNOWN };

class MasterJobIf : public TagWriterIf {
 public:
  using OutcomeCallback = std::function<void(WriteOutcome)>;

  struct Setup {
    std::string id;
    Todo todo;
    Modbus::Milliseconds period;
  };

  MasterJobIf(MasterApplicationIf& application, Modbus::ExecutorIf& executor, Setup setup);
  MasterJobIf(const MasterJobIf&) = delete;
  MasterJobIf& operator=(const MasterJobIf&) = delete;

  const std::string& id() const { return setup_.id; }
  Modbus::TimePoint ExpirationTime() const { return behavior_.expiration(); }
  bool HasWrites() const { return !writes_.empty(); }
  virtual bool IsRecurring() const = 0;

  // That of the oldest queued write; the largest number without one.
  std::uint64_t GetPriority() const;

  void AddTags(const std::vector<TagConfig>& configs, const TagServices& services);
  void SetTagsToInvalid();

  // Both fail at once while the station is offline: a command must not fire when the link returns, however late.
  void WriteJob(Modbus::ModbusFrame frame, WriteCallback done) override;
  void PulseJob(Modbus::ModbusFrame on, Modbus::ModbusFrame off, WriteCallback done,
                Modbus::Milliseconds duration) override;

  // At link loss, or for good when the collector stops. Until then the off write of a pulse stays, however often the
  // link fails, or the output would remain on; each one that stays, or is dropped for good, is logged as critical. One
  // that stays is due as soon as the link is back. At a link loss the other writes fail.
  void DropWrites(bool for_good);

  // For the stop: ends every pulse that is under way now with its off write, and answers no write any more.
  void EndPulses();

  // An off write is queued, or the on write of a pulse is under way: until the slave answers it, an output may be on.
  bool HasOffWrites() const;

  // The oldest queued write, or else the poll.
  Modbus::ModbusFrame BuildRequest(std::uint16_t sequence, std::uint8_t station_id);

  // Publishes the values or the command's result, and says how the run went.
  JobCompletion OnResponse(const Modbus::ModbusFrame& response);

  void CompleteJob(JobCompletion completion, Modbus::TimePoint now);

 protected:
  MasterApplicationIf& application() { return application_; }
  const Todo& todo() const { return setup_.todo; }

 private:
  struct Pulse {
    Pulse(Modbus::ExecutorIf& executor, Modbus::ModbusFrame off, WriteCallback result)
        : timer(executor), off(std::move(off)), result(std::move(result)) {}

    Modbus::TimerRef timer;
    Modbus::ModbusFrame off;
    WriteCallback result;
  };

  struct Write {
    std::uint64_t priority;
    Modbus::ModbusFrame frame;
    OutcomeCallback done;
    bool waits_for_link;
    bool opens_pulse;
    bool sent = false;
    bool answered = false;
  };

  virtual std::uint8_t ChooseWriteFunction(std::uint16_t count) const = 0;

  // Sees to it that the scheduler runs the job for a queued write.
  virtual void Schedule() = 0;

  OutcomeCallback Reporting(WriteCallback done);
  void Enqueue(Modbus::ModbusFrame frame, OutcomeCallback done, bool waits_for_link, bool opens_pulse = false);
  void EndPulse(std::list<Pulse>::iterator pulse);
  void LogJob(const Modbus::ModbusFrame& response) const;
  void LogOutputOn(const Modbus::ModbusFrame& off, bool for_good) const;

  MasterApplicationIf& application_;
  Modbus::ExecutorIf& executor_;
  Setup setup_;
  JobBehavior behavior_;
  std::list<Tag> tags_;
  std::deque<Write> writes_;
  std::list<Pulse> pulses_;  // between their on and their off write
  bool stopping_ = false;
  Todo request_;  // of the present run
};

enum class WriteFunctionType { MULTI, SINGLE };

// A job with a read function. It polls, and writes in between to the coils or holding registers of the same address.
class MasterPollJob : public MasterJobIf {
 public:
  MasterPollJob(MasterApplicationIf& application, Modbus::ExecutorIf& executor, Setup setup, WriteFunctionType type)
      : MasterJobIf(application, executor, std::move(setup)), write_type_(type) {}

  bool IsRecurring() const override { return true; }

 private:
  std::uint8_t ChooseWriteFunction(std::uint16_t count) const override;
  void Schedule() override { application().ReEvaluateJobs(); }

  WriteFunctionType write_type_;
};

// A job with any other function. It is in the scheduler only while it has something to write.
class MasterWriteJob : public MasterJobIf {
 public:
  using MasterJobIf::MasterJobIf;

  bool IsRecurring() const override { return false; }

 private:
  std::uint8_t ChooseWriteFunction(std::uint16_t) const override { return todo().function; }
  void Schedule() override;
};

}  // namespace ModbusCollector
