#include <cstdlib>

#include "quorin/clockmux/clockmux.hpp"
#include "quorin/iec10x/publisher_services.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"
#include "session.hpp"

namespace quorin::iec104 {
namespace {

using namespace log::colour;
using namespace publisher;
using iec10x::CP56Time2a;

// Every select and every refusal leaves a tag behind that nothing will ask for.
constexpr std::size_t kMostTimeTags = 64;

bool IsTimeTaggedCommand(AsduType type) { return type >= AsduType::C_SC_TA_1 && type <= AsduType::C_SE_TC_1; }

bool IsHandled(AsduType type) {
  return (type >= AsduType::C_SC_NA_1 && type <= AsduType::C_SE_NC_1) || IsTimeTaggedCommand(type) ||
         type == AsduType::C_IC_NA_1 || type == AsduType::C_CS_NA_1;
}

bool HasTwoBitState(AsduType type) {
  return type == AsduType::C_DC_NA_1 || type == AsduType::C_RC_NA_1 || type == AsduType::C_DC_TA_1 ||
         type == AsduType::C_RC_TA_1;
}

std::int64_t TimeOfFirstObject(const Asdu& asdu) {
  const auto& tag = asdu.objects.front().conversion.time;
  return tag ? tag->GetUnixTime() : 0;
}

}  // namespace

void Iec104Session::OnAsdu(Asdu request) {
  const bool handled = IsHandled(request.type);
  const bool valid = handled && CheckSignal(request);
  request.cause = handled ? iec10x::ACTIVATION_CON : iec10x::ACTIVATION;
  if (!valid) return SendNack(std::move(request));

  if (request.type == AsduType::C_IC_NA_1) {
    QLOG_DEBUG(kLog) << name_ << "General interrogation";
    GiHandle(request);
  } else if (request.type == AsduType::C_CS_NA_1) {
    QLOG_DEBUG(kLog) << name_ << "Clock synchronization";
    if (station_.time_sync) ClockSync(std::move(request));
  } else {
    if (HasTwoBitState(request.type) && !DoubleCommandHandle(request)) return;
    if (IsTimeTaggedCommand(request.type) && !CommandAgeCheck(request)) return;
    QLOG_DEBUG(kLog) << name_ << "Command received";
    HandleCommand(std::move(request));
  }
}

bool Iec104Session::CheckSignal(const Asdu& request) const {
  if (request.cause != iec10x::ACTIVATION || request.test) return false;
  if (request.type == AsduType::C_IC_NA_1) return true;
  if (request.objects.empty()) return false;
  if (request.type == AsduType::C_CS_NA_1) return true;

  // The last object decides here; HandleCommand checks the first, which is the one carried out.
  const InformationObject& object = request.objects.back();
  const Signal* signal = station_.Find(AddressOf(object));
  if (signal == nullptr) return false;
  const bool same_type = TypeOf(*signal) == request.type;
  return TypeOf(*signal) < AsduType::C_BO_TA_1 ? object.ioa != 0 && same_type : object.ioa == 0 || same_type;
}

bool Iec104Session::DoubleCommandHandle(const Asdu& command) {
  const auto& state = command.objects.front().conversion.value;
  const bool permitted = state == 1.0 || state == 2.0;
  if (!permitted) SendNack(command);
  return permitted;
}

bool Iec104Session::CommandAgeCheck(const Asdu& command) {
  const std::int64_t time = TimeOfFirstObject(command);
  if (config_.command_age_ms == 0 || time <= 0) {
    SendNack(command);
    return false;
  }
  const bool fresh = std::abs(::iec10x::UnixTimeNow() - time) <= config_.command_age_ms;
  if (!fresh) QLOG_DEBUG(kLog) << name_ << "Command is too old";
  return fresh;
}

void Iec104Session::HandleCommand(Asdu command) {
  InformationObject& object = command.objects.front();
  const Address address = AddressOf(object);
  const Signal* signal = station_.Find(address);
  if (signal == nullptr) {
    QLOG_DEBUG(kLog) << name_ << "Signal at " << address.first << ":" << address.second << " not found";
  }
  if (signal == nullptr || TypeOf(*signal) != command.type) {
    command.pn = true;
    return link_.Send(std::move(command));
  }

  PushTimeTag(object);
  object.originator = command.originator;
  commands_.ProcessRequest(signal->output_topic, object.toRedisRecord());
  command_timeout_.ScheduleTimeout(address, std::move(command));
}

void Iec104Session::CommandCallback(const CommandResponse& response) {
  const Address address(response.Get<unsigned>("asdu"), static_cast<int>(response.Get<unsigned>("ioa")));
  Asdu answer = station_.EmptyAsdu();
  answer.type = TypeOf(station_.signals.at(address));
  answer.common_address = address.first;
  answer.cause = iec10x::ACTIVATION_CON;
  answer.pn = response.Exists("cotn");
  answer.originator = static_cast<std::uint16_t>(response.TryGetInt("org").value_or(0));
  InformationObject& object = answer.objects.emplace_back(answer.MakeObject());
  object.fromRedisRecord(response);
  PopTimeTag(object);

  // An execute that was passed on is the collector's to confirm, so its time-out keeps running.
  if (!answer.pn && !response.Exists(RedisRecord::Flag::se)) return;
  command_timeout_.AbortTimeout(address);
  link_.Send(std::move(answer));
}

void Iec104Session::PushTimeTag(const InformationObject& command) {
  CP56Time2a tag;
  command.conversion.Get(tag);
  std::vector<CP56Time2a>& tags = time_tags_[AddressOf(command)];
  if (tags.size() >= kMostTimeTags) tags.erase(tags.begin(), tags.begin() + 2);
  // One for the command interface's answer, one for the collector's.
  tags.insert(tags.end(), 2, tag);
}

void Iec104Session::PopTimeTag(InformationObject& confirmation) {
  const auto tags = time_tags_.find(AddressOf(confirmation));
  if (tags == time_tags_.end() || tags->second.empty()) return;
  confirmation.conversion.Set(tags->second.back());
  tags->second.pop_back();
}

void Iec104Session::ClockSync(Asdu command) {
  if (!station_.HasCommonAddress(command.common_address)) return SendNack(std::move(command));
  CP56Time2a before;
  before.SetUnixTime(::iec10x::UnixTimeNow());
  command.pn = !SetClock(station_, clockmux::kIec104, TimeOfFirstObject(command), "Setting system time to ");
  for (InformationObject& object : command.objects) object.conversion.Set(before);
  link_.Send(std::move(command));
}

void Iec104Session::SendNack(Asdu request) {
  QLOG_DEBUG(kLog) << name_ << kMagenta << "Sending NACK" << kReset << " | " << kGreen << Telegram{request} << kReset;
  request.pn = true;
  link_.Send(std::move(request));
}

}  // namespace quorin::iec104
