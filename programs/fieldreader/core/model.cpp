#include "core/model.hpp"

#include <algorithm>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include "quorin/daemon/json.hpp"

namespace quorin::fieldreader {
namespace {

using daemon::ChildOrEmpty;
using daemon::FirstKey;

bool IsEnabled(const Json& node) { return node.get("enable", false); }

bool IsNewerForm(const Json& node) { return node.count("todo") != 0; }

// Read as a signed number: -1 taken as unsigned would hold an output, and the whole program, for 49 days.
unsigned ReadPulseTime(const Json& tag, const char* key) { return std::max(tag.get(key, 0), 0); }

}  // namespace

Driver::Driver(const Json& device) {
  const auto options = device.get_child_optional("options");
  for (const auto& [key, node] : options ? *options : device) {
    if (!options && (node.data().empty() || !node.empty())) continue;
    options_[boost::to_upper_copy(boost::trim_copy(key.str()))] = boost::trim_copy(node.data().str());
  }
}

template <typename T>
T Driver::GetProperty(const std::string& key) const {
  const auto found = options_.find(key);
  if (found == options_.end()) throw std::runtime_error("Property " + key + " is required");
  // A configuration must mean the same on the board as on a 64-bit machine.
  std::conditional_t<std::is_same_v<T, unsigned long>, unsigned, T> value{};
  if (boost::conversion::try_lexical_convert(found->second, value)) return value;
  throw std::runtime_error("Invalid driver property: " + key + " = " + found->second);
}

template std::string Driver::GetProperty(const std::string&) const;
template int Driver::GetProperty(const std::string&) const;
template unsigned Driver::GetProperty(const std::string&) const;
template unsigned long Driver::GetProperty(const std::string&) const;
template bool Driver::GetProperty(const std::string&) const;

int Driver::GetPropertyHex(const std::string& key) const {
  return boost::lexical_cast<int>(std::to_string(std::stoull(GetProperty<std::string>(key), nullptr, 16)));
}

bool Driver::PropertiesExist(const std::vector<std::string>& keys) const {
  return std::all_of(keys.begin(), keys.end(), [this](const std::string& key) { return options_.contains(key); });
}

PortSettings::PortSettings(const Json& source) {
  device = source.get("device", device);
  scan_rate_ms = source.get("scan_rate_ms", scan_rate_ms);
  poll_delay_ms = source.get("poll_delay_ms", poll_delay_ms);
}

Tag::Tag(const Json& tag, std::string todo_of_job)
    : enable(tag.get<bool>("enable")),
      number_format(tag.get<std::string>(IsNewerForm(tag) ? "number_format" : "number_type")),
      name(IsNewerForm(tag) ? tag.get<std::string>("name") : tag.get("signal_name", "")),
      todo(tag.get(FirstKey(tag, {"todo", "tag_job_todo"}), "")),
      job_todo(std::move(todo_of_job)),
      input_topic(tag.get<std::string>("input_topic")),
      output_topic(tag.get<std::string>("output_topic")),
      select_ms(tag.get("select_ms", 0)),
      SN(tag.get("SN", 0)),
      pulse_short_time_ms(ReadPulseTime(tag, "pulse_short_time_ms")),
      pulse_long_time_ms(ReadPulseTime(tag, "pulse_long_time_ms")) {}

Job::Job(const Json& job)
    : retry_counter(job.get("retry_counter", 3)),
      todo(job.get<std::string>(FirstKey(job, {"todo", "job_todo"}))),
      name(job.get<std::string>("name")),
      output_topic(job.get<std::string>("output_topic")) {
  for (const auto& element : ChildOrEmpty(job, "tags")) {
    if (IsEnabled(element.second)) tags.emplace_back(element.second, todo);
  }
}

Command::Command(const Json& command)
    : id(command.get<int>("id")),
      block_alarm_id(command.get<int>("block_alarm_id")),
      dev_id(command.get<int>("dev_id")),
      type(command.get<std::string>("type")),
      todo(command.get<std::string>("todo")),
      timeout_ms(command.get<int>("timeout_ms")),
      delay_ms(command.get<int>("delay_ms")),
      next_cmd(command.get("next_cmd", 0)) {}

Device::Device(const Json& device)
    : driver(device),
      port_settings(device.get_child("options", device)),
      alias(device.get<std::string>(FirstKey(device, {"alias", "device_alias"}))),
      name(device.get<std::string>("name")),
      enable(device.get<bool>("enable")),
      protocol(device.get<int>("protocol")),
      job_input_topic(device.get("job_input_topic", "")) {
  for (const auto& element : ChildOrEmpty(device, "jobs")) jobs.emplace_back(element.second);
  for (const auto& element : ChildOrEmpty(device, "commands")) {
    const Command command(element.second);
    commands.emplace(command.id, command);
  }
}

Qim::Qim(const std::string& path) : Qim(daemon::ReadJsonFile(path)) {}

Qim::Qim(const Json& root) {
  const auto take_devices = [this](const Json& parent, const char* key_name) {
    for (const auto& element : ChildOrEmpty(parent, "devices")) {
      if (!IsEnabled(element.second)) continue;
      const auto key = element.second.get<std::string>(key_name);
      devices.emplace(key, Device(element.second));
    }
  };
  if (root.count("devices") != 0) {
    take_devices(root, "alias");
  } else {
    for (const auto& link : ChildOrEmpty(root, "links")) take_devices(link.second, "device_alias");
  }
}

}  // namespace quorin::fieldreader
