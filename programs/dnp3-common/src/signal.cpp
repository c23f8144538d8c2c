#include "quorin/dnp3-common/signal.hpp"

#include <algorithm>
#include <boost/algorithm/string/case_conv.hpp>

namespace quorinDNP3 {
namespace {

using dnp3::PointType;

// Both in the order of SignalType.
constexpr std::string_view kTypeNames[] = {
    "BINARY",
    "ANALOG",
    "COUNTER",
    "FROZENCOUNTER",
    "DOUBLEBITBINARY",
    "BINARYOUTPUTSTATUS",
    "ANALOGOUTPUTSTATUS",
    "TIMEANDINTERVAL",
    "OCTETSTRING",
    "BINARYOUTPUTCOMMAND",
    "ANALOGOUTPUTCOMMAND",
};
constexpr PointType kPointTypes[] = {
    PointType::kBinary,        PointType::kAnalog,          PointType::kCounter,
    PointType::kFrozenCounter, PointType::kDoubleBit,       PointType::kBinaryOutput,
    PointType::kAnalogOutput,  PointType::kTimeAndInterval, PointType::kOctetString,
};

std::runtime_error Fault(const Signal& signal, const std::string& text) {
  return std::runtime_error("Signal (" + signal.name + ") " + text);
}

bool IsStaticVariation(const Signal& signal, std::uint8_t variation) {
  if (signal.type == SignalType::OCTETSTRING) return variation == 0;
  if (signal.type == SignalType::DOUBLEBITBINARY) return variation == 2;
  return dnp3::FindVariation(dnp3::InfoOf(signal.point_type()).static_group, variation) != nullptr;
}

bool IsEventVariation(const Signal& signal, std::uint8_t variation) {
  if (signal.type == SignalType::OCTETSTRING) return variation == 0;
  return dnp3::FindVariation(dnp3::InfoOf(signal.point_type()).event_group, variation) != nullptr;
}

bool IsCommandVariation(const Signal& signal, std::uint8_t variation) {
  return variation <= (signal.type == SignalType::BINARYOUTPUTCOMMAND ? 1 : 4);
}

constexpr struct {
  const char* key;
  std::uint8_t Signal::*field;
  bool of_commands;
  bool (*is_valid)(const Signal&, std::uint8_t);
} kVariationKeys[] = {
    {"static_variation", &Signal::static_variation, false, IsStaticVariation},
    {"event_variation", &Signal::event_variation, false, IsEventVariation},
    {"command_variation", &Signal::command_variation, true, IsCommandVariation},
};

void ReadCommonKeys(const Json& node, Signal& signal) {
  const bool newer = node.count("name") != 0;
  signal.name = node.get<std::string>(newer ? "name" : "signal_alias");
  signal.enable = newer ? node.get("enable", false) : node.get<bool>("enable");
  signal.deadband = node.get("deadband", 0.0);
  const int number = newer ? node.get("class", 0) : node.get<int>("class_num");
  signal.point_class = number >= 1 && number <= 3 ? number : 0;
  const int operate = newer ? node.get("select_ms", 1) : node.get<int>("operate_type");
  if (operate == 0) signal.operate_type = dnp3::OperateType::kDirect;
  if (operate == -1) signal.operate_type = dnp3::OperateType::kDirectNoAck;
}

void ReadIdentity(const Json& node, Signal& signal) {
  if (node.count("signal_alias") == 0) throw Fault(signal, "has no alias provided");
  // Required, though nothing is known by it once the signal is read.
  node.get<std::string>("signal_alias");
  if (node.count("index") == 0) throw Fault(signal, "has no index provided");
  signal.index = ReadUint16(node, "index");

  const std::string type = Squeeze(node.get<std::string>("signal_type"));
  const auto* const found = std::find(std::begin(kTypeNames), std::end(kTypeNames), type);
  if (found == std::end(kTypeNames)) throw Fault(signal, "signal_type definition error: " + type);
  signal.type = static_cast<SignalType>(found - std::begin(kTypeNames));
}

void ReadVariations(const Json& node, Signal& signal) {
  for (const auto& row : kVariationKeys) {
    const std::string key = row.key;
    if (node.count(key) == 0) continue;
    if (row.of_commands != signal.is_command()) {
      throw Fault(signal, " " + key + " provided for " + (signal.is_command() ? "command" : "status") + " signal");
    }
    const auto variation = node.get<std::uint16_t>(key, 1);
    if (variation > 0xFF || !row.is_valid(signal, variation)) {
      throw Fault(signal, "invalid " + key + " provided: " + std::to_string(variation));
    }
    signal.*row.field = variation;
  }
}

void ReadControlCode(const Json& node, Signal& signal) {
  if (signal.type != SignalType::BINARYOUTPUTCOMMAND || node.count("control_code") == 0) return;
  signal.control_code = BinaryCommandModeFromString(node.get<std::string>("control_code"));
  if (signal.control_code == BinaryCommandMode::LATCH) return;
  if (node.count("pulse_on_time_ms") != 0) signal.pulse_on_time_ms = ReadUint32(node, "pulse_on_time_ms");
  if (node.count("pulse_off_time_ms") != 0) signal.pulse_off_time_ms = ReadUint32(node, "pulse_off_time_ms");
}

}  // namespace

Signal::Signal(const Json& node) try {
  ReadCommonKeys(node, *this);
  ReadIdentity(node, *this);
  ReadVariations(node, *this);
  ReadControlCode(node, *this);
  input_topic = node.get<std::string>("input_topic");
  output_topic = node.get<std::string>("output_topic");
} catch (const std::exception& error) {
  throw std::runtime_error(std::string("Failed to load signal: ") + error.what());
}

PointType Signal::point_type() const { return kPointTypes[static_cast<std::size_t>(type)]; }

SignalType SignalTypeOf(PointType type) {
  return static_cast<SignalType>(std::find(std::begin(kPointTypes), std::end(kPointTypes), type) - kPointTypes);
}

BinaryCommandMode BinaryCommandModeFromString(const std::string& text) {
  const std::string word = boost::to_upper_copy(text);
  if (word == "LATCH") return BinaryCommandMode::LATCH;
  if (word == "TRIPCLOSE") return BinaryCommandMode::TRIPCLOSE;
  if (word == "PULSE") return BinaryCommandMode::PULSE;
  throw std::invalid_argument("BinaryCommandMode definition error");
}

const char* OperateTypeToString(dnp3::OperateType type) {
  constexpr const char* kNames[] = {"SELECT_BEFORE_OPERATE", "DIRECT_OPERATE", "DIRECT_OPERATE_NO_ACK"};
  return kNames[static_cast<std::size_t>(type)];
}

}  // namespace quorinDNP3
