#include "quorin/iec10x/config.hpp"

#include "quorin/json.hpp"

#include "helpers.hpp"

namespace quorin::iec10x {
namespace {

using ::iec10x::DeviceStatus;
using ::iec10x::Signal;

// From "key=value key=value".
quorin::Json Node(const std::string& text) {
  quorin::Json node;
  std::istringstream pairs(text);
  for (std::string key, value; std::getline(pairs >> std::ws, key, '=') && pairs >> value;) node.put(key, value);
  return node;
}

TEST(StationConfig, HistoryIsReadOnlyBesideAlias) {
  const std::string rest = " enable=true protocol=p event_history_size=50";
  EXPECT_EQ(StationConfigBase(Node("alias=a device_alias=b" + rest)).event_history_size, 50);
  const StationConfigBase device(Node("device_alias=b" + rest));
  EXPECT_EQ(device.alias, "b");
  EXPECT_EQ(device.event_history_size, 0);
  EXPECT_THROW(StationConfigBase(Node("alias=a enable=yes protocol=p")), quorin::JsonBadData);
  EXPECT_THROW(MasterStationConfig(Node("alias=a gi_interval_sec=1" + rest)), quorin::JsonBadPath);
}

TEST(StationConfig, SerialLine) {
  const SerialConfig line(Node("device=/dev/ttyS1 baudrate=19200 databits=7 stopbits=2 parity=E flowcontrol=HW"));
  EXPECT_EQ(std::tuple(line.device, int(line.baudrate), int(line.data_bits), int(line.stop_bits), int(line.parity),
                       int(line.flow_control), line.close_delay_ms),
            std::tuple("/dev/ttyS1", 19200, 7, 2, 2, 2, 400));
  EXPECT_THROW(SerialConfig(Node("device=d baudrate=9600 databits=264 stopbits=1 parity=N flowcontrol=NO")),
               std::invalid_argument);
}

TEST(SignalConfig, AsduAddressChoosesTheSpelling) {
  const std::string keys =
      "enable=true input_topic=dev/a/b output_topic=x common_address=1 data_type=269 info_address=1001 info_number=2 "
      "signal_name=old address=7 position=3 name=new log_size=9 select_ms=soon gi=maybe";
  const auto fields = [](const Signal& s) {
    return std::tuple(s.common_address, int{s.asdu_type}, s.object_address, s.info_number, s.name, s.log_size);
  };
  const Signal signal(Node(keys));
  EXPECT_EQ(fields(signal), std::tuple(1, 13, 1001, 2, "old", 0));
  EXPECT_EQ(std::tuple(signal.topic_base(), signal.select_ms, signal.gi), std::tuple("dev/a", 0, false));
  EXPECT_EQ(fields(Signal(Node(keys + " asdu_address=5"))), std::tuple(5, 0, 7, 3, "new", 9));
  EXPECT_EQ(ErrorOf([] { Signal(Node("enable=true")); }), "Failed to load signals: No such node (common_address)");
}

TEST(SignalConfig, StatusSignals) {
  const std::string keys = "enable=true input_topic=abc output_topic=x";
  const DeviceStatus status(Node(keys + " todo=device_running tag_job_todo=device_error"));
  EXPECT_EQ(status.type, DeviceStatus::StatusType::DEVICE_ERROR);
  EXPECT_EQ(status.topic_base(), "abc");
  EXPECT_EQ(DeviceStatus(Node(keys + " todo=device_error|device_running")).type, DeviceStatus::StatusType::NONE);
  EXPECT_EQ(ErrorOf([&] { DeviceStatus{Node(keys)}; }), "Failed to load device status signal: No such node (todo)");
}

}  // namespace
}  // namespace quorin::iec10x
