/*
 * Checks how the JSON configuration becomes devices, jobs and tags, and how a Driver turns a
 * device's options into typed values. The protocol helpers build on the Driver, reading the
 * time-out and the serial line settings from it, while an endpoint URL is a separate way to the
 * same SerialConfig. Much of what is checked is the difference between a key that is absent, one
 * that is ignored and one that holds an unusable value.
 */
#include "core/model.hpp"

#include <gmock/gmock.h>

#include "core/device_options.hpp"
#include "core/endpoint.hpp"
#include "quorin/daemon/json.hpp"

namespace quorin::fieldreader {
namespace {

using daemon::ParseJson;
using protocols::Option;
using testing::ElementsAre;
using testing::Key;
using testing::ThrowsMessage;

// The members are pasted in as JSON text, so an empty string gives a driver without options.
Driver Options(const std::string& members) { return Driver(ParseJson(R"({"options": {)" + members + "}}")); }

auto FailsWith(const std::string& text) { return ThrowsMessage<std::exception>(text); }

// Entries not enabled are skipped before their missing keys can matter. 1 and true enable, the
// text "yes" does not. Of two devices with the same alias the first is kept.
TEST(Model, ReadsTheOlderForm) {
  const Qim model(ParseJson(R"({"links": [{}, {"devices": [
    {"enable": false}, {"enable": "yes"}, {},
    {"enable": 1, "device_alias": "m", "name": "first", "protocol": 1, "device": "/dev/a", "scan_rate_ms": "slow",
     "empty": "", "jobs": [{"job_todo": "03", "name": "j", "output_topic": "o", "tags": [
       {"enable": "yes"},
       {"enable": true, "number_type": "BCD16", "tag_job_todo": "x", "input_topic": "i", "output_topic": "o",
        "pulse_short_time_ms": -1, "pulse_long_time_ms": 900}]}]},
    {"enable": true, "device_alias": "m", "name": "second", "protocol": 2}]}]})"));
  ASSERT_THAT(model.devices, ElementsAre(Key("m")));
  const Device& device = model.devices.at("m");
  EXPECT_EQ(device.name, "first");
  EXPECT_EQ(device.port_settings.device, "/dev/a");
  // A scan rate that is no number falls back to 10000 instead of failing the device.
  EXPECT_EQ(device.port_settings.scan_rate_ms, 10000);
  EXPECT_TRUE(device.driver.PropertiesExist({"DEVICE", "PROTOCOL"}));
  // An array is no property, and neither is an empty text.
  EXPECT_FALSE(device.driver.PropertiesExist({"JOBS"}) || device.driver.PropertiesExist({"EMPTY"}));

  ASSERT_EQ(device.jobs.at(0).tags.size(), 1u);
  const Tag& tag = device.jobs[0].tags[0];
  EXPECT_EQ(std::tie(tag.name, tag.todo, tag.job_todo), std::tuple("", "x", "03"));
  // BCD16 takes two bytes. A negative pulse time becomes 0 and doesn't wrap to a huge unsigned
  // number.
  EXPECT_EQ(std::tie(tag.number_format.size, tag.pulse_short_time_ms, tag.pulse_long_time_ms), std::tuple(2, 0u, 900u));
}

TEST(Model, ThePortIsNamedByTheLowerCaseKeyOnly) {
  const Qim model(ParseJson(R"({"links": [{"devices": [{"enable": true}]}], "devices": [
    {"enable": true, "alias": "a", "name": "a", "protocol": 1, "device": "x", "options": {"DEVICE": "/dev/a"}}]})"));
  // The upper-case key in the options reaches the driver but doesn't name the port, and nor does
  // the "device" beside the options.
  EXPECT_EQ(model.devices.at("a").port_settings.device, "other");
  EXPECT_EQ(model.devices.at("a").driver.GetProperty<std::string>("DEVICE"), "/dev/a");
}

// The exception leaves the Device constructor, so one incomplete job or command costs the whole
// device. The message names the key that was looked for.
TEST(Model, AMissingKeyFailsItAll) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("jobs": [{"todo": "x"}])", "name"},
      {R"("jobs": [{"name": "x"}])", "job_todo"},
      {R"("commands": [{"id": 1}])", "block_alarm_id"},
  };
  for (const auto& c : cases) {
    const auto json = ParseJson(R"({"enable": true, "alias": "a", "name": "a", "protocol": 1, )" + c.first + "}");
    EXPECT_THAT([&] { Device{json}; }, FailsWith("No such node (" + c.second + ")"));
  }
}

TEST(Driver, ConvertsTheWholeText) {
  const Driver driver = Options(
      R"(" Timeout_ms ": " 500 ", "id": "", "neg": -1, "big": 4294967296, "yes": true, "one": "+01", "hex": "0x7F")");
  // Keys are trimmed and put in upper case, and values are trimmed as well.
  EXPECT_EQ(driver.GetProperty<int>("TIMEOUT_MS"), 500);
  // The range is that of 32 bits, even where unsigned long is wider: -1 wraps to 4294967295, and
  // 4294967296 is refused below.
  EXPECT_EQ(driver.GetProperty<unsigned long>("NEG"), 4294967295u);
  EXPECT_TRUE(driver.GetProperty<bool>("ONE", false));
  EXPECT_EQ(driver.GetPropertyHex("HEX"), 127);
  // A property that is present but empty is an error; the default, 1 here, is only for one that is
  // absent.
  EXPECT_THAT([&] { driver.GetProperty<int>("ID", 1); }, FailsWith("Invalid driver property: ID = "));
  EXPECT_THROW(driver.GetProperty<unsigned long>("BIG"), std::runtime_error);
  EXPECT_THROW(driver.GetProperty<bool>("YES"), std::runtime_error);
  EXPECT_THROW(driver.GetProperty<int>("HEX"), std::runtime_error);
  // Read as hexadecimal, the digits 4294967296 need more than 32 bits.
  EXPECT_THROW(driver.GetPropertyHex("BIG"), std::bad_cast);
}

TEST(DeviceOptions, TheTimeOutInMicrosecondsComesFirst) {
  using protocols::ReadTimeoutMs;
  // 2500000 microseconds are 2500 ms, and the other key is not looked at.
  EXPECT_EQ(ReadTimeoutMs(Options(R"("timeout": 2500000, "timeout_ms": 1)")), 2500);
  // An unreadable "timeout" counts as absent, so the next key is tried, and only then the default.
  EXPECT_EQ(ReadTimeoutMs(Options(R"("timeout": "abc", "timeout_ms": 500)"), 9), 500);
  EXPECT_EQ(ReadTimeoutMs(Options(""), 9), 9);
  EXPECT_THAT([] { ReadTimeoutMs(Options("")); }, FailsWith("Property TIMEOUT_MS is required"));
}

TEST(DeviceOptions, AProtocolChoosesItsSerialOptions) {
  const Driver driver = Options(R"("device": "/dev/a", "stopbits": 2, "parity": "bad", "flowcontrol": "hw")");
  const auto config =
      protocols::ReadSerialConfig(driver, {.parity = Option::kIgnored, .defaults = {.baudrate = 4800, .parity = 1}});
  EXPECT_EQ(std::tuple(config.baudrate, config.stop_bits, config.ParityStr(), config.FlowControlStr()),
            std::tuple(4800u, 2, "odd", "hardware"));
  EXPECT_THAT([&] { protocols::ReadSerialConfig(driver, {.baudrate = Option::kRequired}); },
              FailsWith("Property BAUDRATE is required"));
}

TEST(Endpoint, ASerialUrlCarriesTheLineSettings) {
  const auto settings = [](const char* url) {
    const io::SerialConfig c = protocols::SerialConfigOf(http::url::Parse(url));
    return std::tuple(c.device, c.baudrate, int{c.data_bits}, c.ParityStr(), int{c.stop_bits});
  };
  EXPECT_EQ(settings("serial://19200:7e2@/dev/ttyS2?x"), std::tuple("/dev/ttyS2", 19200u, 7, "even", 2));
  // Without a user part the defaults are 9600 8N1. A colon or an @ after the slash belongs to the
  // device path.
  EXPECT_EQ(settings("serial:///dev/a:b@c"), std::tuple("/dev/a:b@c", 9600u, 8, "none", 1));
  EXPECT_THROW(settings("serial://99999999999@/dev/a"), std::out_of_range);
}

}  // namespace
}  // namespace quorin::fieldreader
