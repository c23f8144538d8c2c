/*
 * Checks how the JSON of a signal, a master and an outstation becomes settings, and when a set
 * point can be sent as a command. Point and Master wrap the keys of a case into an otherwise
 * complete object, so that a case shows just what it is about. Faults are matched by exception
 * type and by text, because the text is what tells which signal or station to correct. Signals and
 * masters are also read in an older form, which uses other keys.
 */
#include <gmock/gmock.h>

#include "command_mapping.hpp"
#include "master_config.hpp"
#include "slave_config.hpp"

namespace quorinDNP3 {
namespace {

using namespace std::chrono_literals;
using quorin::daemon::ParseJson;
using testing::HasSubstr;
using testing::ThrowsMessage;

// Of a key that stands twice, the first counts.
std::string Point(const std::string& keys) {
  // The keys of the case go in front so that they can replace a default: with "index":-1 the
  // object holds index twice, -1 and then 1. They must not be empty, or the text would begin with
  // a comma.
  return "{" + keys + R"(,"name":"p","signal_alias":"a","index":1,"input_topic":"i","output_topic":"o"})";
}

MasterConfig Master(const std::string& keys, bool lan = true) {
  return {ParseJson("{" + keys + R"(,"master_name":"m","alias":"m"})"), lan};
}

TEST(Signal, NamesItsFault) {
  // The second text need only occur in the message; where it holds (p), the signal's name must be
  // there too. "Double Bit Binary" shows that case and spaces in a type do not matter, as the
  // fault found is the variation. 257 would turn into 1 if it were cut to eight bits before the
  // check.
  const std::pair<const char*, const char*> cases[] = {
      {R"("signal_type":"binary_input")",
       "Failed to load signal: Signal (p) signal_type definition error: BINARY_INPUT"},
      {R"("signal_type":"Double Bit Binary","static_variation":1)", "(p) invalid static_variation provided: 1"},
      {R"("signal_type":"counter","static_variation":257)", "invalid static_variation provided: 257"},
      {R"("signal_type":"analog","event_variation":0)", "invalid event_variation provided: 0"},
      {R"("signal_type":"octetstring","event_variation":1)", "invalid event_variation provided: 1"},
      {R"("signal_type":"timeandinterval","event_variation":4)", "invalid event_variation provided: 4"},
      {R"("signal_type":"analog","command_variation":1)", "(p)  command_variation provided for status signal"},
      {R"("signal_type":"binaryoutputcommand","static_variation":1)",
       "(p)  static_variation provided for command signal"},
      {R"("signal_type":"analogoutputcommand","command_variation":5)", "invalid command_variation provided: 5"},
      {R"("signal_type":"binaryoutputcommand","control_code":"on")", "signal: BinaryCommandMode definition error"},
      {R"("signal_type":"binary","index":-1)", "index is out of range"},
  };
  for (const auto& one : cases) {
    EXPECT_THAT([&] { Signal(ParseJson(Point(one.first))); }, ThrowsMessage<std::runtime_error>(HasSubstr(one.second)));
  }
}

TEST(Signal, TheOlderFormHasNoDefaults) {
  // The name comes from signal_alias here. Class 4 becomes 0, operate type -1 becomes
  // kDirectNoAck, and the pulse time is 1000 in spite of the 5 given.
  Json node = ParseJson(R"({"signal_alias":"a","enable":true,"class_num":4,"operate_type":-1,"index":7,
      "signal_type":"binaryoutputcommand","pulse_on_time_ms":5,"input_topic":"i","output_topic":"o"})");
  const Signal signal(node);
  EXPECT_EQ(std::tuple(signal.name, signal.point_class, signal.operate_type, signal.pulse_on_time_ms),
            std::tuple("a", 0, dnp3::OperateType::kDirectNoAck, 1000U));
  node.erase("class_num");
  // The braces matter: with parentheses the statement would declare a variable called node instead
  // of building a Signal from it.
  EXPECT_THROW(Signal{node}, std::runtime_error);
}

TEST(CommandFor, RefusesASetPointThatDoesNotFit) {
  // Variation, value asked for, value sent; an empty last field means that no command is made.
  // Fractions are cut off before the range counts, so 2147483647.5 still fits. Variation 2 also
  // takes the upper half of an unsigned word and sends the same bits: 65535 - 65536 = -1. 1e39 is
  // too large for a float, so variation 3 refuses it and 4 sends it.
  const std::tuple<int, double, std::optional<double>> cases[] = {
      {0, -3.7, -3},       {1, 2147483647.5, 2147483647},
      {1, 2147483648, {}}, {2, 65535, -1},
      {2, 32768, -32768},  {2, 70000.9, {}},
      {2, -32769, {}},     {3, 1e39, {}},
      {4, 1e39, 1e39},
  };
  for (const auto& [variation, value, sent] : cases) {
    const Signal point(
        ParseJson(Point(R"("signal_type":"analogoutputcommand","command_variation":)" + std::to_string(variation))));
    const auto command = CommandFor(point, value);
    EXPECT_EQ(command ? std::optional(command->value) : std::nullopt, sent) << value;
  }
}

TEST(MasterConfig, ChoosesUnsolicitedAndTimeModes) {
  using enum dnp3::TimeSyncMode;
  EXPECT_TRUE(Master(R"("unsol_classes":"")").settings.disable_unsolicited);
  EXPECT_TRUE(Master(R"("unsol_disable":1)").settings.disable_unsolicited);
  // The word true does not count as 1, and a class list that is not empty wins over unsol_disable.
  for (const char* keys :
       {R"("unsol_disable":0)", R"("unsol_disable":true)", R"("unsol_disable":1,"unsol_classes":"3")"}) {
    EXPECT_FALSE(Master(keys).settings.disable_unsolicited) << keys;
  }
  // Spaces and capitals are ignored in the mode. The two lines after it show what outranks it: a
  // station made with lan false gets kLan even for nonlan, and a negative interval turns the
  // synchronisation off.
  EXPECT_EQ(Master(R"("timesync_mode":" Non - lan")").settings.time_sync, kNonLan);
  EXPECT_EQ(Master(R"("timesync_mode":"nonlan")", false).settings.time_sync, kLan);
  EXPECT_EQ(Master(R"("timesync_mode":"lan","time_sync_interval_sec":-1)").settings.time_sync, kNone);
  // Zero does not mean an instant time-out but gives two seconds.
  EXPECT_EQ(Master(R"("poll_timeout_ms":0)").settings.response_timeout, 2s);
  // Link addresses have 16 bits; cut to that size 70000 would silently become 4464, another
  // station.
  EXPECT_THAT([] { Master(R"("destination_address":70000)"); },
              ThrowsMessage<StationError>("Station m: destination_address is no link address: 70000"));
  EXPECT_THAT([] { Master(R"("source_address":"x")"); },
              ThrowsMessage<StationError>("Station m: source_address is no link address: x"));
}

// Only a missing address becomes the default one: what is there, with a number or without, must be an address.
TEST(Stations, RefuseAnAddressThatIsNoNumber) {
  for (const std::string key : {"source_address", "destination_address"}) {
    for (const char* value : {R"({"a":2})", "[3]", "{}", "[]", R"("")", R"(" ")"}) {
      // The value is raw JSON and brings its own quotes, if it has some.
      const std::string keys = "\"" + key + "\":" + value;
      const auto refused = ThrowsMessage<StationError>(HasSubstr(key + " is no link address"));
      EXPECT_THAT([&] { Master(keys); }, refused) << keys;
      EXPECT_THAT([&] { SlaveConfig(ParseJson("{" + keys + R"(,"slave_name":"s","alias":"s"})")); }, refused) << keys;
    }
  }
  // The counterpart: a plain number is taken, and the source address of a master is the local end
  // of its link.
  EXPECT_EQ(Master("\"source_address\":7").settings.link.local_address, 7);
}

TEST(MasterConfig, ReadsTheOlderForm) {
  Json node = ParseJson(R"({"enable":true,"name":"m","device_alias":"d","source_address":2,"destination_address":3,
      "keep_alive_timeout":4,"timeout_ms":500,"max_rx_frag_size":4096,"time_sync_interval_sec":6,"unsol_classes":"1,3",
      "integrity_scan_interval":7,"exception_scan_interval":-8,"groups_scan_interval":9,"groups_scan_mask":289,
      "signals":[{"job_todo":"communication_status","enable":true,"input_topic":"i","output_topic":"o"}]})");
  const MasterConfig config(node, true);
  // The fragment size of 4096 is held down to 2048, and the classes "1,3" become bits 1 and 3,
  // 0x0A. The communication_status entry lands in status_points.
  const dnp3::MasterSettings& settings = config.settings;
  EXPECT_EQ(std::tuple(settings.link.remote_address, settings.response_timeout, settings.max_rx_fragment,
                       settings.unsolicited_classes, config.status_points.size()),
            std::tuple(3, 500ms, 2048U, 0x0A, 1U));
  using testing::FieldsAre;
  // Period, class mask and group of each scan. The exception scan asks for classes 1 to 3 (0x0E),
  // and its negative period becomes -1 s; the integrity scan adds class 0 (0x0F). The group mask
  // 289 has bits 0, 5 and 8 set and yields two scans, of groups 1 and 30.
  EXPECT_THAT(settings.scans, testing::ElementsAre(FieldsAre(-1s, 0x0E, 0), FieldsAre(7s, 0x0F, 0), FieldsAre(9s, 0, 1),
                                                   FieldsAre(9s, 0, 30)));
  node.put("source_address", "-1");
  EXPECT_THAT([&] { MasterConfig(node, true); },
              ThrowsMessage<StationError>("Station m: source_address is no link address: -1"));
  // The address is made good again, so that the missing timeout_ms is the one thing left to throw.
  node.put("source_address", "2");
  node.erase("timeout_ms");
  EXPECT_ANY_THROW(MasterConfig(node, true));
}

TEST(Stations, DifferOverADuplicatePoint) {
  // Both points are binary with index 1 and so share a key. A master keeps the first of them,
  // while an outstation refuses the whole configuration.
  const std::string signals = R"("signals":[)" + Point(R"("enable":true,"signal_type":"binary","name":"first")") + "," +
                              Point(R"("enable":true,"signal_type":"binary")") + "]";
  EXPECT_EQ(Master(signals).signals.at({1, SignalType::BINARY}).name, "first");
  EXPECT_THAT([&] { SlaveConfig(ParseJson("{" + signals + R"(,"slave_name":"s","alias":"s"})")); },
              ThrowsMessage<std::invalid_argument>(HasSubstr("dublicate signals")));
  // A fraction is refused as a whole, not read as far as the point and taken for address 1.
  EXPECT_THAT([] { SlaveConfig(ParseJson(R"({"slave_name":"s","alias":"s","destination_address":"1.5"})")); },
              ThrowsMessage<StationError>("Station s: destination_address is no link address: 1.5"));
}

}  // namespace
}  // namespace quorinDNP3
