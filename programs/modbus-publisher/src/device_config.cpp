#include "device_config.hpp"

#include <optional>
#include <span>

#include "quorin/daemon/json.hpp"
#include "quorin/field/text.hpp"
#include "quorin/io/serial_keys.hpp"

namespace modbusPublisher {
namespace {

using quorin::daemon::ChildOrEmpty;
using quorin::daemon::Json;
using quorin::field::NumberFormat;

// The three spellings of a signal's place. Without a size key the number format gives the size.
struct AddressKeys {
  const char* unit;
  const char* address;
  const char* format;
  const char* size;
};

AddressKeys AddressKeysOf(const Json& signal) {
  if (signal.count("slave_id")) return {"slave_id", "register_address", "number_type", nullptr};
  if (signal.count("slave_address")) return {"slave_address", "offset", "number_format", "size"};
  return {"common_address", "info_address", "number_type", "size"};
}

void ReadNewerKeys(const Json& device, DeviceConfig& config) {
  config.alias = device.get<std::string>("device_alias");
  static const std::map<std::string, Mode> kModes = {{"tcp", Mode::TCP}, {"rtu", Mode::RTU}, {"ascii", Mode::ASCII}};
  if (const auto known = kModes.find(device.get<std::string>("mode")); known != kModes.end()) {
    config.mode = known->second;
  }
  if (config.mode == Mode::TCP) {
    config.bind_address = device.get<std::string>("bind_address");
    config.port = device.get<int>("port");
  } else {
    config.serial = quorin::io::ReadSerialKeys(device);
  }
}

void ReadOlderKeys(const Json& device, DeviceConfig& config) {
  config.alias = device.get("alias", "unknown");
  config.bind_address = device.get("bind_address", "0.0.0.0");
  config.port = device.get("port", 0);
  config.serial = quorin::io::ReadSerialKeys(device, quorin::io::SerialConfig{.device = "tty0"});
  if (config.mode != Mode::TCP && device.get("ascii", 0) != 0) config.mode = Mode::ASCII;
}

void ReadStatusSignal(const Json& element, DeviceConfig& config) try {
  const bool enable = element.get<bool>("enable");
  const std::string type = quorin::field::Split(element.get<std::string>("tag_job_todo"), "|").front();
  element.get<std::string>("input_topic");  // required, though nothing comes in
  const auto topic = element.get<std::string>("output_topic");
  if (enable && type == "COMMUNICATION_STATUS") config.status_topics.emplace(StatusType::COMMUNICATION_STATUS, topic);
  if (enable && type == "DEVICE_RUNNING") config.status_topics.emplace(StatusType::DEVICE_RUNNING, topic);
} catch (const std::exception& error) {
  throw std::runtime_error(std::string("Failed to load device status signal: ") + error.what());
}

using Read = std::vector<Signals::value_type>;

// Adds an enabled signal that occupies something to `read`. A single bit whose size had to be taken from the register
// count goes in with its size negated, to be ended at the next signal once all are sorted.
void ReadDataSignal(const Json& element, Read& read) try {
  const AddressKeys keys = AddressKeysOf(element);
  Signal signal;
  signal.first = {element.get<int>(keys.unit), element.get<int>("function"), element.get<int>(keys.address)};
  signal.format = NumberFormat(element.get<std::string>(keys.format));
  signal.size = keys.size ? element.get<int>(keys.size) : signal.format.register_count;
  signal.input_topic = element.get<std::string>("input_topic");
  signal.output_topic = element.get<std::string>("output_topic");
  if (!element.get<bool>("enable") || signal.size <= 0) return;
  if (!keys.size && HoldsBits(signal.first.function) && signal.format.kind == NumberFormat::Kind::kDigital) {
    signal.size = -signal.size;
  }
  read.emplace_back(signal.first, std::move(signal));
} catch (const std::exception& error) {
  throw std::runtime_error(std::string("Failed to load signal: ") + error.what());
}

// DIGITAL counts two registers, and as two coils it would overwrite its neighbour.
void EndAtNextSignal(Signal& signal, const Signal* next) {
  signal.size = -signal.size;
  const triple_key& key = signal.first;
  if (next == nullptr || next->first.unit != key.unit || next->first.function != key.function) return;
  signal.size = static_cast<int>(std::min<std::int64_t>(signal.size, std::int64_t{next->first.address} - key.address));
}

void ReadSignals(const SignalList& list, DeviceConfig& config) {
  Read read;
  read.reserve(list.count);
  list.read([&](const Json& element) {
    if (element.count("tag_job_todo")) {
      ReadStatusSignal(element, config);
    } else {
      ReadDataSignal(element, read);
    }
  });
  // Of two signals at one place the first is served.
  config.signals = Signals(std::move(read));
  for (auto entry = config.signals.begin(); entry != config.signals.end(); ++entry) {
    if (entry->second.size >= 0) continue;
    const auto next = std::next(entry);
    EndAtNextSignal(config.signals.at(entry->first), next == config.signals.end() ? nullptr : &next->second);
  }
}

// The steps to a list, by their places: an element's steps less its own.
std::vector<std::size_t> Places(std::span<const quorin::JsonStep> steps) {
  std::vector<std::size_t> places;
  for (const quorin::JsonStep& step : steps.first(steps.size() - 1)) places.push_back(step.index);
  return places;
}

bool InSignalList(std::span<const quorin::JsonStep> steps) {
  return steps.size() >= 2 && steps[steps.size() - 2].key == "signals";
}

// Where the device's "signals" are, as LastDeviceOrRoot and ChildOrEmpty find them; nothing when it has none.
std::optional<std::vector<std::size_t>> SignalListPlaces(const Json& root) {
  std::vector<std::size_t> places;
  const Json* device = &root;
  if (const auto devices = root.find("devices"); devices != root.end() && !devices->second.empty()) {
    places = {static_cast<std::size_t>(devices - root.begin()), devices->second.size() - 1};
    device = &devices->second.back().second;
  }
  const auto list = device->find("signals");
  if (list == device->end()) return std::nullopt;
  places.push_back(static_cast<std::size_t>(list - device->begin()));
  return places;
}

}  // namespace

DeviceConfig ReadDeviceConfig(const std::string& path) {
  // The file is read twice: first without any list of signals, then for the device's list alone, one signal at a
  // time. So the signals are never all held as a tree, which takes several times their room.
  std::map<std::vector<std::size_t>, std::size_t> left_out;
  const Json root = quorin::ReadJsonFile(path, [&](std::span<const quorin::JsonStep> steps, Json&) {
    if (!InSignalList(steps)) return false;
    ++left_out[Places(steps)];
    return true;
  });
  const auto places = SignalListPlaces(root);
  const auto count = places ? left_out.find(*places) : left_out.end();
  // Without elements left out, what there is of the list is in the tree.
  if (count == left_out.end()) return DeviceConfig(root);
  return DeviceConfig(root, {count->second, [&](const std::function<void(const Json&)>& visit) {
                               quorin::ReadJsonFile(path, [&](std::span<const quorin::JsonStep> steps, Json& element) {
                                 if (!InSignalList(steps)) return false;
                                 if (Places(steps) == *places) visit(element);
                                 return true;
                               });
                             }});
}

DeviceConfig::DeviceConfig(const Json& root)
    : DeviceConfig(root, [&] {
        const Json& listed = ChildOrEmpty(quorin::daemon::LastDeviceOrRoot(root), "signals");
        return SignalList{listed.size(), [&listed](const std::function<void(const Json&)>& visit) {
                            for (const auto& entry : listed) visit(entry.second);
                          }};
      }()) {}

DeviceConfig::DeviceConfig(const Json& root, const SignalList& signals) {
  const Json& device = quorin::daemon::LastDeviceOrRoot(root);
  if (device.count("bind_address")) mode = Mode::TCP;
  if (!device.get<bool>("enable")) return;

  device.count("alias") ? ReadOlderKeys(device, *this) : ReadNewerKeys(device, *this);
  serial.stop_bits = serial.stop_bits == 1 ? 1 : 2;
  serial.close_delay_ms = 0;
  keep_alive_timeout = device.get("keep_alive_timeout", keep_alive_timeout);
  if (mode == Mode::TCP) {
    if (!device.count("host")) throw std::runtime_error("host ip address must be set");
    if (port < 0 || port > 0xFFFF) throw std::runtime_error("Invalid port: " + std::to_string(port));
    for (std::string& host : quorin::daemon::Texts(device.get_child("host"))) hosts.insert(std::move(host));
  }
  ReadSignals(signals, *this);
}

}  // namespace modbusPublisher
