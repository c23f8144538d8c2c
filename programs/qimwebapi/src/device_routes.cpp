// The devices and signals of /etc/config/qim, and their newest values.
#include <array>
#include <boost/asio/io_context.hpp>
#include <cstdio>

#include "quorin/record_cache.hpp"
#include "quorin/uci.hpp"
#include "routes.hpp"

namespace webapi {
namespace {

using quorin::RedisRecord;
using Section = quorin::Uci::Section;

constexpr const char* kEverySignal = " ";

std::list<Section> Sections(const std::string& type) {
  quorin::Uci uci;
  uci.load("/etc/config/qim");
  return uci.getSections(type);
}

std::string Required(const Section& section, const std::string& option) {
  if (!section.options.contains(option)) throw std::runtime_error("missing option: " + option);
  return section.options.at(option);
}

std::string Optional(const Section& section, const std::string& option) { return ValueOr(section.options, option); }

std::list<Section> SectionsOfDevice(const std::string& type, const Request& request) {
  const std::string device = ValueOr(request.form, "device_alias");
  std::list<Section> sections = Sections(type);
  sections.remove_if([&](const Section& section) { return Required(section, "device_alias") != device; });
  return sections;
}

Tree ListOptions(const std::list<Section>& sections, std::initializer_list<const char*> options,
                 std::string (*read)(const Section&, const std::string&)) {
  Tree list;
  for (const Section& section : sections) {
    Tree element;
    for (const char* option : options) element.put(option, read(section, option));
    Append(list, element);
  }
  return list;
}

Response Counted(const char* count_name, const char* list_name, const Tree& list) {
  Tree answer;
  answer.put(count_name, list.size());
  answer.put_child(list_name, list);
  return JsonResponse(answer);
}

RedisRecord NewerRecord(quorin::RecordCache& cache, const Section& signal) {
  try {
    const RedisRecord input = cache.Get(Optional(signal, "input_topic"), /*force=*/false);
    const RedisRecord output = cache.Get(Optional(signal, "output_topic"), /*force=*/false);
    return input.timestamp > output.timestamp ? input : output;
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("Failed to get cache from redis: ") + error.what());
  }
}

Tree ValueElement(const Section& signal, const RedisRecord& record) {
  std::array<char, 32> value{};
  std::snprintf(value.data(), value.size(), "%.17g", record.value);
  std::string flags;
  if (record.Exists(RedisRecord::Flag::nt)) flags += "NT";
  if (record.Exists(RedisRecord::Flag::iv)) flags += "IV";
  if (record.Exists(RedisRecord::Flag::ov)) flags += "OV";
  return Object({{"signal_name", Optional(signal, "signal_name")},
                 {"value", value.data()},
                 {"timestamp", std::to_string(record.timestamp)},
                 {"flags", flags}});
}

}  // namespace

Response Devices(const Dispacher&, const Request&) {
  return Counted("total_devices", "devices",
                 ListOptions(Sections("device"), {"name", "protocol", "device_alias"}, Required));
}

Response DeviceInfo(const Dispacher&, const Request& request) {
  Tree list;
  for (const Section& device : SectionsOfDevice("device", request)) {
    Append(list, Object({device.options.begin(), device.options.end()}));
  }
  Tree answer;
  if (!list.empty()) answer.put_child("devices", list);
  return JsonResponse(answer);
}

Response DeviceTags(const Dispacher&, const Request& request) {
  const auto options = {"signal_name", "source_device_alias", "input_topic", "output_topic", "signal_alias"};
  return Counted("total_signals", "signals", ListOptions(SectionsOfDevice("signal", request), options, Optional));
}

Response Tags(const Dispacher&, const Request&) {
  const auto options = {"signal_name", "input_topic", "output_topic", "signal_alias"};
  return Counted("total_signals", "signals", ListOptions(Sections("signal"), options, Required));
}

Response DeviceTagValue(const Dispacher&, const Request& request) {
  const std::string wanted = ValueOr(request.form, "signal_alias", kEverySignal);
  boost::asio::io_context io;
  quorin::redis::Client client(io, "qimwebapi-cli");
  quorin::RecordCache cache(client);

  Tree list;
  for (const Section& signal : SectionsOfDevice("signal", request)) {
    if (Required(signal, "signal_alias") == wanted || wanted == kEverySignal) {
      Append(list, ValueElement(signal, NewerRecord(cache, signal)));
    }
  }
  return Counted("total_signals", "signal_values", list);
}

}  // namespace webapi
