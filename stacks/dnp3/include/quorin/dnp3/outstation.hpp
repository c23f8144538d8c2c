#pragma once

#include <deque>

#include "quorin/dnp3/command.hpp"
#include "quorin/dnp3/database.hpp"
#include "quorin/dnp3/station.hpp"

namespace quorin::dnp3 {

struct OutstationSettings {
  LinkSettings link;
  Duration select_timeout = std::chrono::seconds(10);
  Duration confirm_timeout = std::chrono::seconds(2);  // also the pause before an unsolicited response is tried again
  std::size_t max_tx_fragment = kMaxFragment;
  Classes unsolicited_classes = 0;  // with none, the outstation has no unsolicited mode at all
  bool accepts_time = true;
  std::vector<PointSettings> points;
};

class OutstationHandler {
 public:
  virtual ~OutstationHandler() = default;

  virtual CommandStatus Select(const Command& command) = 0;

  // With kSelectBeforeOperate, the outstation has already matched the command with its select.
  virtual CommandStatus Operate(const Command& command, OperateType type) = 0;

  virtual bool NeedsTime() = 0;
  virtual bool WriteTime(Timestamp time) = 0;

  virtual void OnKeepAlive(bool answered) = 0;
  virtual void OnRequest() = 0;
};

class Outstation : public Station {
 public:
  static constexpr std::size_t kMaxControls = 16;

  Outstation(Channel& channel, const OutstationSettings& settings, OutstationHandler& handler, Logger logger = {});

  // Both throw std::out_of_range for a point that does not exist.
  const Measurement& Value(PointType type, std::uint16_t index) const { return database_.Value(type, index); }
  void Update(PointType type, std::uint16_t index, const Measurement& measurement);

 private:
  // A fragment that waits for its confirmation. There is one at most, so events arrive in order.
  struct Unconfirmed {
    bool unsolicited;
    std::uint8_t sequence;
    TimePoint deadline;
    std::vector<EventId> events;
  };

  // A request to which only the very next one may refer: a select, or the recording of the time.
  struct Prelude {
    Apdu request;
    TimePoint received;
  };

  struct Answer {
    Iin iin = 0;
    Bytes objects;
  };

  // An unsolicited response that was not confirmed in time. Its events stay in flight until it is.
  struct Retry {
    Unconfirmed waiting;
    Apdu fragment;
  };

  // What ends with the connection.
  struct Conversation {
    std::optional<Unconfirmed> unconfirmed;
    std::optional<Retry> retry;
    std::deque<ResponsePart> unsent;  // of the answer to a READ
    Iin read_faults = 0;
    std::optional<Apdu> deferred_read;
    std::optional<Apdu> last_request;
    std::optional<Apdu> last_response;
    std::optional<Apdu> last_unsolicited;
    std::optional<Prelude> prelude;
    Classes unsolicited_classes = 0;
    bool announced = false;  // the master has confirmed the empty unsolicited response
    TimePoint unsolicited_from;
  };

  void OnOpened() override;
  void OnClosed() override;
  void OnApdu(const Apdu& apdu) override;
  void OnKeepAlive(bool answered) override { handler_.OnKeepAlive(answered); }
  void Poll() override;
  TimePoint NextDeadline(bool line_is_free) const override;

  void OnConfirm(const Apdu& confirm);
  bool AnswerRepeat(const Apdu& request);
  void AnswerRead(const Apdu& request);
  void SendNextPart(std::uint8_t sequence, bool first);
  void AbandonResponse();
  void AbandonRetry();
  void AnswerDeferredRead();
  bool HasUnsolicited() const;
  void SendUnsolicited();
  void Respond(Apdu response);
  Iin Indications();

  // The requests other than READ. They throw DecodeError before they have done anything.
  Answer Execute(const Apdu& request, const std::optional<Prelude>& prelude);
  Answer Control(const Apdu& request, const std::optional<Prelude>& prelude);
  CommandStatus MatchSelect(const Apdu& operate, const std::optional<Prelude>& prelude) const;
  CommandStatus RunCommand(Function function, const Command& command);
  Iin Write(const ObjectBlock& block, const std::optional<Prelude>& prelude);
  Iin WriteTime(const ObjectBlock& block, const std::optional<Prelude>& prelude);
  Iin SwitchUnsolicited(const Apdu& request);

  Duration select_timeout_;
  Duration confirm_timeout_;
  std::size_t object_room_;
  Classes configured_classes_;
  bool accepts_time_;
  OutstationHandler& handler_;
  Database database_;
  Conversation talk_;
  bool restarted_ = true;
  std::uint8_t unsolicited_sequence_ = 0;
};

}  // namespace quorin::dnp3
