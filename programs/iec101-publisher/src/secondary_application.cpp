#include <algorithm>
#include <iterator>

#include "quorin/iec10x/publisher_events.hpp"
#include "quorin/log/log.hpp"
#include "secondary_station.hpp"

namespace quorin::iec101 {

using namespace publisher;
using iec10x::CP56Time2a;

namespace {

// Only a station interrogation is answered. A group's would get the station's data, ended as a station's, and a
// deactivation would start the interrogation that it calls off.
bool IsStationInterrogation(const Asdu& request) {
  if (request.cause != iec10x::ACTIVATION || request.test) return false;
  return request.objects.empty() || request.objects.front().conversion.qoi == iec10x::kStationInterrogation;
}

// Beyond the bound, the oldest refusal gives way: the newest tell the master most of what it is sending now.
template <typename Answer>
void QueueRefusal(std::deque<Answer>& waiting, Answer answer) {
  if (waiting.size() >= SecondaryStation::kMostRefusals) {
    QLOG_WARN(kLog) << "Refusals are not polled for: dropping the oldest of " << waiting.size();
    waiting.pop_front();
  }
  waiting.push_back(std::move(answer));
}

}  // namespace

void SecondaryStation::ProcessEvents() {
  std::map<DataClass*, std::vector<InformationObject>> by_class;
  for (const std::string& text : owner_.TakeEvents()) {
    std::optional<Event> event = ReadEvent(config_, text, time_synchronised_);
    if (!event || !PassesCauseFilter(config_, *event)) continue;
    event->object.originator = 0;
    by_class[&ClassOf(event->signal)].push_back(std::move(event->object));
  }
  for (auto& [data, objects] : by_class) {
    RefreshInterrogation(interrogation_, objects);
    for (Asdu& asdu : Pack(config_, std::move(objects), config_.ObjectRoom())) data->events.Push(std::move(asdu));
  }
}

void SecondaryStation::Class1Response() {
  ProcessEvents();
  if (!class1_.confirmations.empty()) return RespondOldest(class1_.confirmations);
  if (!mirrors_.empty()) return RespondMirror();
  if (!class1_.events.empty()) return RespondEvents(class1_.events);
  RespondFixed(FunctionResponse::NO_DATA);
}

void SecondaryStation::Class2Response() {
  if (!class2_.confirmations.empty()) return RespondOldest(class2_.confirmations);
  if (clock_reply_) return TimeSyncAcknowledge();
  ProcessEvents();
  if (!class2_.events.empty()) return RespondEvents(class2_.events);
  if (delay_reply_) return DelayAcquisitionReply();
  if (!interrogation_.empty()) return RespondOldest(interrogation_);
  RespondFixed(FunctionResponse::NO_DATA);
}

// What the station does not take is refused as the 104 publisher refuses it: a type with cause 6; an interrogation of
// an address without signals, of a group, or other than an activation, and a clock synchronisation of an address
// without signals, with cause 7. A clock synchronisation that is not ours to take goes unanswered alike.
void SecondaryStation::HandleUserData(const Asdu& request, ByteView asdu) {
  if (iec10x::IsCommand(request.type)) {
    QLOG_DEBUG(kLog) << "Command received";
    return HandleCommand(request);
  }
  switch (request.type) {
    case AsduType::C_IC_NA_1:
      QLOG_DEBUG(kLog) << "General interrogation";
      if (!IsStationInterrogation(request) || !PerformGi(request)) Mirror(asdu, iec10x::ACTIVATION_CON);
      return;
    case AsduType::C_CS_NA_1:
      QLOG_DEBUG(kLog) << "Clock synchronization";
      if (!config_.time_sync) return;
      // Another station's time is none of ours to set, nor is a time that comes as no activation or as a test.
      if (!Serves(request.common_address) || request.cause != iec10x::ACTIVATION || request.test) {
        return Mirror(asdu, iec10x::ACTIVATION_CON);
      }
      return ClockSync(request);
    case AsduType::C_CD_NA_1:
      QLOG_DEBUG(kLog) << "Delay acquisition";
      return DelayAcquisition(request);
    default:
      QLOG_WARN(kLog) << "Unknown ASDU type";
      return Mirror(asdu, iec10x::ACTIVATION);
  }
}

// The request's own octets, with P/N set and the cause replaced; the test bit stays.
void SecondaryStation::Mirror(ByteView asdu, iec10x::CotType cause) {
  constexpr std::size_t kCauseOctet = 2;
  Bytes mirrored = ToBytes(asdu);
  mirrored[kCauseOctet] = static_cast<std::uint8_t>((mirrored[kCauseOctet] & 0x80) | 0x40 | cause);
  QueueRefusal(mirrors_, std::move(mirrored));
}

void SecondaryStation::HandleCommand(const Asdu& command) {
  if (command.objects.empty()) return Refuse(nullptr, command);
  const Address address = AddressOf(command.objects.front());
  const Signal* signal = config_.Find(address);
  if (signal == nullptr) {
    QLOG_DEBUG(kLog) << "Command at " << address.first << ":" << address.second << " not found";
    return Refuse(signal, command);
  }
  if (TypeOf(*signal) != command.type) {
    QLOG_DEBUG(kLog) << "Command at " << address.first << ":" << address.second
                     << " has incorrect type: " << command.type << " instead of " << TypeOf(*signal);
    return Refuse(signal, command);
  }
  // A collector carries out whatever reaches it, a deactivation or a test frame included.
  if (command.cause != iec10x::ACTIVATION || command.test) {
    QLOG_DEBUG(kLog) << "Command at " << address.first << ":" << address.second << " is no activation";
    return Refuse(signal, command);
  }
  owner_.CallCommand(
      signal->input_topic, command.objects.front().toRedisRecord(),
      [this, signal, command](const CommandResponse& answer) { CommandCallback(*signal, command, answer); });
}

void SecondaryStation::CommandCallback(const Signal& signal, const Asdu& command, const CommandResponse& response) {
  // The positive confirmation and the termination travel as events.
  if (response.status == CommandMessage::kOk && !response.Exists("cotn")) {
    QLOG_DEBUG(kLog) << "Command not responding NACK: Missing cotn from received response";
    return;
  }
  static constexpr std::pair<int, const char*> kReasons[] = {{CommandMessage::kRefused, "NACK"},
                                                             {CommandMessage::kTimedOut, "TIMEOUT"},
                                                             {CommandMessage::kUnparsable, "INVALID_RESPONSE"}};
  for (const auto& [status, reason] : kReasons) {
    if (status == response.status) QLOG_DEBUG(kLog) << "Command responding negative, response code: " << reason;
  }
  Refuse(&signal, command);
}

void SecondaryStation::Refuse(const Signal* signal, Asdu request) {
  request.test = false;
  request.pn = true;
  request.cause = iec10x::ACTIVATION_CON;
  QueueRefusal(ClassOf(signal).confirmations, std::move(request));
}

// The broadcast address reaches a station that has any signal.
bool SecondaryStation::Serves(std::uint32_t common_address) const {
  return config_.IsBroadcast(common_address) ? !config_.signals.empty() : config_.HasCommonAddress(common_address);
}

bool SecondaryStation::PerformGi(const Asdu& request) {
  const std::uint32_t address = request.common_address;
  if (!Serves(address)) return false;
  std::vector<InformationObject> objects = owner_.ReadGiData(address);
  for (const InformationObject& object : objects) QLOG_DEBUG(kLog) << "GI Event: " << object;

  std::vector<Asdu> answer = Pack(config_, std::move(objects), config_.ObjectRoom());
  answer.insert(answer.begin(), StationAnswer(AsduType::C_IC_NA_1, iec10x::ACTIVATION_CON, address));
  answer.front().objects = request.objects;
  answer.push_back(StationAnswer(AsduType::C_IC_NA_1, iec10x::ACTIVATION_TERM, address));
  QueueInterrogation(std::move(answer));
  return true;
}

// A master that asks again and again, and never polls class 2, would grow the answers without end. As with refusals,
// the oldest give way, whole answers at a time, so that the newest stays whole whatever its size.
void SecondaryStation::QueueInterrogation(std::vector<Asdu> answer) {
  const auto is_end = [](const Asdu& asdu) {
    return asdu.type == AsduType::C_IC_NA_1 && asdu.cause == iec10x::ACTIVATION_TERM;
  };
  while (!interrogation_.empty() && interrogation_.size() + answer.size() > kMostRefusals) {
    QLOG_WARN(kLog) << "Interrogations are not polled for: dropping the oldest answer of " << interrogation_.size()
                    << " waiting";
    const auto end = std::find_if(interrogation_.begin(), interrogation_.end(), is_end);
    interrogation_.erase(interrogation_.begin(), end == interrogation_.end() ? end : std::next(end));
  }
  std::move(answer.begin(), answer.end(), std::back_inserter(interrogation_));
}

void SecondaryStation::ClockSync(const Asdu& command) {
  const std::int64_t time = command.objects.empty() ? 0 : command.objects.front().conversion.time->GetUnixTime();
  clock_reply_ = {command.common_address, time != 0 && owner_.SetClock(time)};
}

void SecondaryStation::TimeSyncAcknowledge() {
  const ClockReply reply = *std::exchange(clock_reply_, std::nullopt);
  Asdu answer = StationAnswer(AsduType::C_CS_NA_1, iec10x::ACTIVATION_CON, reply.common_address);
  answer.pn = !reply.clock_set;
  CP56Time2a now;
  now.SetUnixTime(::iec10x::UnixTimeNow());
  answer.objects.front().conversion.Set(now);
  RespondVariable(std::move(answer));
}

void SecondaryStation::DelayAcquisition(const Asdu& command) {
  if (command.objects.empty()) return Refuse(nullptr, command);
  const int milliseconds = command.objects.front().conversion.time->milliseconds();
  delay_reply_ = {command.common_address, milliseconds, std::chrono::steady_clock::now()};
}

void SecondaryStation::DelayAcquisitionReply() {
  const DelayReply reply = *std::exchange(delay_reply_, std::nullopt);
  const auto held = std::chrono::floor<std::chrono::milliseconds>(std::chrono::steady_clock::now() - reply.arrival);
  CP56Time2a tag;
  tag.set_milliseconds(static_cast<std::uint16_t>(reply.milliseconds + held.count()));
  Asdu answer = StationAnswer(AsduType::C_CD_NA_1, iec10x::ACTIVATION_CON, reply.common_address);
  answer.objects.front().conversion.Set(tag);
  RespondVariable(std::move(answer));
}

// With one object, of address 0.
Asdu SecondaryStation::StationAnswer(AsduType type, iec10x::CotType cause, std::uint32_t common_address) const {
  Asdu answer = config_.EmptyAsdu();
  answer.type = type;
  answer.cause = cause;
  answer.common_address = common_address;
  answer.objects.push_back(answer.MakeObject());
  return answer;
}

}  // namespace quorin::iec101
