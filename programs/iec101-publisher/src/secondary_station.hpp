#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "config.hpp"
#include "event_buffer.hpp"
#include "quorin/command_message.hpp"
#include "quorin/iec10x/iec101_telegram.hpp"

namespace quorin::iec101 {

// The secondary station of an unbalanced link: it is given the master's frames and answers them. The link layer is in
// secondary_link.cpp, what the frames ask for in secondary_application.cpp.
class SecondaryStation {
 public:
  // The line, and the rest of the gateway.
  class Owner {
   public:
    virtual void Write(ByteView frame) = 0;
    virtual void OnAddressed() = 0;

    // Empties the event list; oldest first.
    virtual std::vector<std::string> TakeEvents() = 0;
    virtual std::vector<iec10x::InformationObject> ReadGiData(std::uint32_t common_address) = 0;
    virtual void CallCommand(const std::string& topic, const RedisRecord& command,
                             std::function<void(CommandResponse)> on_answer) = 0;
    virtual bool SetClock(std::int64_t time_ms) = 0;

   protected:
    ~Owner() = default;
  };

  // Refusals that wait for a poll, of each kind, and the ASDUs of interrogation answers beyond the newest answer: a
  // master that sends what the station does not take, or asks again and again, and never polls for the answers, would
  // otherwise grow them without end. A sound one fetches each before it sends a handful more.
  static constexpr std::size_t kMostRefusals = 100;

  SecondaryStation(Owner& owner, const MasterStationConfig& config) : owner_(owner), config_(config) {}

  // Throws DecodeError for what is not exactly one good frame, and whatever the owner throws.
  void HandleFrame(ByteView frame);

  void TimeSync(bool synchronised) { time_synchronised_ = synchronised; }

 private:
  using Asdu = iec10x::Asdu;

  // What waits for the polls of one class.
  struct DataClass {
    std::deque<Asdu> confirmations;  // negative ones; they go first
    EventBuffer events;
  };

  struct SentEvents {
    EventBuffer* source;
    Asdu asdu;
  };

  struct ClockReply {
    std::uint32_t common_address;
    bool clock_set;
  };

  struct DelayReply {
    std::uint32_t common_address;
    int milliseconds;
    std::chrono::steady_clock::time_point arrival;
  };

  Telegram CreateTelegram(Asdu asdu) const;
  void HandleFixedFrame();
  void ResetLink();
  bool AccessDemand() const { return !class1_.confirmations.empty() || !mirrors_.empty() || !class1_.events.empty(); }
  void Respond(const Bytes& frame);
  void Transmit(const Bytes& frame);
  void RespondFixed(FunctionResponse function);
  void RespondAck() { RespondFixed(FunctionResponse::ACK); }
  void RespondVariable(Asdu asdu);
  void RespondOldest(std::deque<Asdu>& waiting);
  void RespondMirror();
  void RespondEvents(EventBuffer& events);

  void ProcessEvents();
  void Class1Response();
  void Class2Response();

  // `asdu` is the request as it came, for a refusal that mirrors it.
  void HandleUserData(const Asdu& request, ByteView asdu);
  void Mirror(ByteView asdu, iec10x::CotType cause);
  bool Serves(std::uint32_t common_address) const;
  bool PerformGi(const Asdu& request);  // false for an address without signals
  void QueueInterrogation(std::vector<Asdu> answer);

  void HandleCommand(const Asdu& command);
  void CommandCallback(const publisher::Signal& signal, const Asdu& command, const CommandResponse& response);
  void Refuse(const publisher::Signal* signal, Asdu request);
  void ClockSync(const Asdu& command);
  void DelayAcquisition(const Asdu& command);
  void TimeSyncAcknowledge();
  void DelayAcquisitionReply();
  Asdu StationAnswer(iec10x::AsduType type, iec10x::CotType cause, std::uint32_t common_address) const;
  DataClass& ClassOf(const publisher::Signal* signal) { return signal && signal->class_num == 1 ? class1_ : class2_; }

  Owner& owner_;
  const MasterStationConfig& config_;
  bool time_synchronised_ = false;

  RequestControlField request_;  // of the frame being answered
  bool last_fcb_ = false;
  Bytes last_frame_;
  std::optional<SentEvents> unconfirmed_;  // until the FCB changes

  DataClass class1_{{}, EventBuffer(config_.cache_size)};
  DataClass class2_{{}, EventBuffer(config_.cache_size)};
  std::deque<Asdu> interrogation_;
  std::deque<Bytes> mirrors_;  // ASDUs that the station does not take, refused as they came, for class 1
  std::optional<ClockReply> clock_reply_;
  std::optional<DelayReply> delay_reply_;
};

}  // namespace quorin::iec101
