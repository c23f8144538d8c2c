/*
 * Sends text messages when values arriving over Redis meet a trigger, for devices that can each be
 * switched on and off over Redis too. The constructors turn the configuration into devices and
 * signals; one that fails to build is logged and left out while the others go on. Start then
 * starts both clients, after which each device restores its switch, publishes its status and
 * subscribes. From there messages drive the work: an alarm value may lead to SMS, and a control
 * command sets the switch that gates the alarms.
 */
#include "sms_notifier.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <cstdio>
#include <cstring>

#include "quorin/process/process.hpp"
#include "quorin/record_conventions.hpp"

namespace sms_notifier {
namespace {

using quorin::RedisRecord;
using quorin::service::Comparator;
using quorin::service::Json;

constexpr int kTries = 3;

// A control signal must carry the tag "enable" and a status signal "enabled". For send-sms the tag
// is not checked, as it is the text to be sent. Letter case does not matter.
JobType StringToJobType(const std::string& job_todo, const std::string& tag) {
  const std::string name = boost::trim_copy(job_todo);
  if (boost::iequals(name, "send-sms")) return JobType::kSendSms;
  const bool control = boost::iequals(name, "device-control");
  if (!control && !boost::iequals(name, "device-status")) throw std::runtime_error("Unrecognized Job ToDo " + name);
  if (!boost::iequals(tag, control ? "enable" : "enabled"))
    throw std::runtime_error("Unrecognized tag Job ToDo " + tag);
  return control ? JobType::kDeviceControl : JobType::kDeviceStatus;
}

Comparator ParseTrigger(const std::string& expression) {
  try {
    return Comparator(expression);
  } catch (const std::runtime_error&) {
    // The Comparator's own messages do not quote the expression, so the error is thrown anew with
    // it.
    throw std::runtime_error("Failed to parse trigger expression " + expression);
  }
}

// The tool's arguments are C strings: a NUL would cut a value short, and the log would show what was not sent.
void RefuseNul(const Json& node, const std::string& name) {
  if (node.data().view().find('\0') != std::string_view::npos) throw std::runtime_error(name + " holds a NUL");
  // The members of an array have no names of their own.
  for (const auto& [key, child] : node)
    RefuseNul(child, std::string(key).empty() ? name : name + "." + std::string(key));
}

// A number goes to the tool as an argument of its own: anything but + and digits could be read as an option, or reach
// the modem as a command.
bool IsPhoneNumber(const std::string& number) {
  return number.size() > 1 && number.front() == '+' && number.find_first_not_of("0123456789", 1) == std::string::npos;
}

// For the log: what cannot be shown is shown as an escape, and a line break does not split the line.
std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    // Bytes from 0x80 up fail this test whether char is signed or not. The backslash is escaped as
    // well, so that a real newline, shown as \x0A, differs from those four characters in the text,
    // shown as \x5Cx0A.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      shown += c;
    } else {
      // Backslash, x, two digits and the closing NUL make five. Without the cast a negative char
      // would print as more than two digits.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
      shown += escape;
    }
  }
  return shown;
}

// The system's reason when the tool did not start, else how it ended.
std::string CauseOf(const quorin::process::Result& result) {
  if (result.start_error != 0) return std::strerror(result.start_error);
  return "sms-dispatch ended with status " + std::to_string(result.status);
}

// The tries follow one another without a pause, and the caller is not told of a failure: after the
// third it is logged and the next number has its turn.
void SendSms(const std::string& number, const std::string& text) {
  std::string cause;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    QLOG_INFO(kPrefix) << "Sending SMS to " << number << " ...";
    const quorin::process::Result result = quorin::process::Run({"/usr/bin/sms-dispatch", "-n", number, "-t", text});
    if (result.ok()) {
      QLOG_INFO(kPrefix) << "SMS sent to " << number;
      return;
    }
    cause = CauseOf(result);
    QLOG_ERROR(kPrefix) << "Failed to send SMS to " << number << ". Retrying... (" << cause << ")";
  }
  QLOG(quorin::log::kCritical, kPrefix) << "SMS was not sent to " << number << " after " << kTries << " retries! ("
                                        << cause << ")";
}

RedisRecord SwitchRecord(bool on) { return {on ? 1.0 : 0.0, quorin::NowMs()}; }

}  // namespace

// Members are initialised in the order of their declaration, and type is worked out from text, so
// text must stay declared before type.
SMSSignal::SMSSignal(const Json& config)
    : output_topic(config.get<std::string>("output_topic")),
      text(config.get<std::string>("tag_job_todo")),
      type(StringToJobType(config.get<std::string>("job_todo"), text)),
      trigger(ParseTrigger(config.get<std::string>("trigger", quorin::service::kDefaultTrigger))),
      input_topic(config.get<std::string>("input_topic")) {
  for (const auto& [key, value] : config) RefuseNul(value, std::string(key));
}

Device::Device(const Json& config, quorin::redis::Client& publisher) : publisher_(publisher), cache_(publisher) {
  for (const auto& [key, value] : config) {
    // The numbers are checked one by one below.
    if (key != "signals" && key != "host") RefuseNul(value, std::string(key));
  }
  for (const std::string& number : quorin::daemon::Texts(config.get_child("host"))) {
    // An empty array reads as one empty text.
    if (number.empty()) continue;
    if (IsPhoneNumber(number)) {
      phone_numbers_.push_back(number);
    } else {
      QLOG(quorin::log::kAlert, kPrefix) << "Unable to use the number \"" << Shown(number)
                                         << "\" of host: a phone number is + and digits";
    }
  }
  for (const auto& [key, signal] : config.get_child("signals")) {
    try {
      // The test of enable is inside the try, so a signal without a usable enable is logged and
      // skipped, and the device keeps its other signals.
      if (quorin::service::IsEnabled(signal)) signals_.emplace_back(signal);
    } catch (const std::exception& error) {
      QLOG(quorin::log::kAlert, kPrefix) << "Unable to create signal " << signal.get("alias", "") << ": "
                                         << error.what();
    }
  }
}

// All switches are restored before any status goes out, because PublishStatus sends enabled_. In a
// single loop, a status listed before its control would announce the initial true even when 0 is
// stored.
void Device::start(quorin::redis::Client& subscriber) {
  for (SMSSignal& signal : signals_) {
    if (signal.type == JobType::kDeviceControl) RestoreSwitch(signal);
  }
  for (SMSSignal& signal : signals_) {
    if (signal.type == JobType::kDeviceStatus) {
      PublishStatus(signal);
      continue;
    }
    // The callback keeps this and a reference into signals_, so the vector must not grow or shrink
    // after this point, and the device must not move; SMSNotifier holds its devices in a
    // std::list, whose elements stay in place.
    subscriber.Subscribe(signal.input_topic, [this, &signal](const std::string& channel, const std::string& message) {
      const auto record = quorin::service::ParseOrWarn(kPrefix, channel, message);
      if (record) signal.type == JobType::kSendSms ? OnAlarmValue(signal, record->value) : OnControl(signal, *record);
    });
  }
}

void Device::RestoreSwitch(SMSSignal& control) {
  try {
    const double stored = cache_.Get(control.output_topic, /*force=*/true).value;
    // A stored number other than 0 or 1 leaves the switch as it was, which is on unless an earlier
    // control of this device has turned it off.
    if (stored == 0 || stored == 1) enabled_ = stored == 1;
  } catch (const std::logic_error&) {
    QLOG_WARN(kPrefix) << "The switch stored in " << control.output_topic << " is not a record";
  }
  control.previous = enabled_;
}

// Sends only when the trigger turns from false to true: with "value>10" the values 12, 15, 8, 11
// send at 12 and at 11. The result is remembered even while the device is switched off, so an
// alarm that began in that time stays silent after switching on until the trigger has been false
// once.
void Device::OnAlarmValue(SMSSignal& alarm, double value) {
  const bool was_active = std::exchange(alarm.previous, alarm.trigger.compare(value));
  if (!enabled_ || !alarm.previous || was_active) return;
  for (const std::string& number : phone_numbers_) SendSms(number, alarm.text);
}

void Device::OnControl(SMSSignal& control, const RedisRecord& command) {
  enabled_ = control.trigger.compare(command.value);
  if (std::exchange(control.previous, enabled_) != enabled_) {
    // This record is what RestoreSwitch reads at the next start. It is stored without being
    // published, since the echo and the termination below go out on the same topic.
    cache_.Set(control.output_topic, SwitchRecord(enabled_), /*depth=*/1, /*publish=*/false);
    QLOG_INFO(kPrefix) << (enabled_ ? "Service was enabled" : "Service was disabled");
    // Only the last control and the last status signal of a device are a pair.
    const SMSSignal* status = Last(JobType::kDeviceStatus);
    if (status != nullptr && &control == Last(JobType::kDeviceControl)) PublishStatus(*status);
  }

  // Sent for a command that changes nothing as well, so each one is answered. The echo is made
  // from the termination but goes out first.
  const RedisRecord termination = quorin::TerminationOf(command, /*succeeded=*/true);
  publisher_.Publish(control.output_topic, quorin::EchoOf(termination).Str());
  publisher_.Publish(control.output_topic, termination.Str());
}

void Device::PublishStatus(const SMSSignal& status) {
  publisher_.Publish(status.output_topic, SwitchRecord(enabled_).Str());
}

// Searches from the back: with controls at places 0 and 2 it finds the one at 2. The result points
// into signals_ itself, which lets OnControl compare addresses; it is null when the device has no
// signal of that type.
const SMSSignal* Device::Last(JobType type) const {
  const auto found =
      std::find_if(signals_.rbegin(), signals_.rend(), [&](const auto& signal) { return signal.type == type; });
  return found == signals_.rend() ? nullptr : &*found;
}

SMSNotifier::SMSNotifier(const Json& config, boost::asio::io_context& io)
    : io_(io), subscriber_(io, "SMS-notifier-sub"), publisher_(io, "SMS-notifier-pub") {
  // Without a "devices" member the top level of the configuration is itself read as the list of
  // devices.
  for (const auto& [key, device] : config.get_child("devices", config)) {
    // This stands outside the try, so a device whose enable is missing or no integer ends the
    // whole construction instead of being skipped.
    if (!quorin::service::IsEnabled(device)) continue;
    try {
      devices_.emplace_back(device, publisher_);
    } catch (const std::exception& error) {
      QLOG(quorin::log::kAlert, kPrefix) << "Unable to create device: " << error.what();
    }
  }
  // all_of is also true of an empty list, so the warning covers a configuration without any
  // enabled device.
  if (std::all_of(devices_.begin(), devices_.end(), [](const Device& device) { return device.empty(); })) {
    QLOG_WARN(kPrefix) << "No signals configured";
  }
}

void SMSNotifier::Start() {
  // When one of these fails, the first use of that client fails the start.
  subscriber_.Start();
  publisher_.Start();
  // Comes last because the devices read the stored switch, publish and subscribe right away
  // through the two clients.
  for (Device& device : devices_) device.start(subscriber_);
}

}  // namespace sms_notifier
