/*
 * Turns the words and JSON keys of a device's configuration into Settings and checks the results.
 * A format, compression, timestamp or separator word that is not known falls back to a default,
 * whereas a number, switch or signal that Init cannot use makes it throw. The fixture supplies one
 * complete device, and a test changes it by putting keys in front.
 */
#include "settings.hpp"

#include <gtest/gtest.h>

#include "quorin/daemon/json.hpp"

namespace cloud_uplink {
namespace {

TEST(UplinkSettings, WordsOfTheConfiguration) {
  EXPECT_EQ(DataStructureTypeFromString("json-simple"), DataStructureType::kJsonSimple);
  EXPECT_EQ(DataStructureTypeFromString("Csv-Periodic"), DataStructureType::kCsvPeriodic);
  EXPECT_EQ(DataStructureTypeFromString("JSON-SAMPLES"), DataStructureType::kJsonSamples);
  // Upper and lower case are alike, but the whole word must match: `json` is no format and gives
  // the default, as `gzip` does below.
  EXPECT_EQ(DataStructureTypeFromString("json"), DataStructureType::kCsvSimple);
  EXPECT_EQ(CompressionModeFromString("tar.gz"), CompressionMode::kTarGz);
  EXPECT_EQ(CompressionModeFromString("Gz"), CompressionMode::kGz);
  EXPECT_EQ(CompressionModeFromString("zip"), CompressionMode::kZip);
  EXPECT_EQ(CompressionModeFromString("gzip"), CompressionMode::kNone);
  EXPECT_EQ(TimestampTypeFromString("iso8601"), TimestampType::kIso8601);
  EXPECT_EQ(TimestampTypeFromString("ISO 8601"), TimestampType::kMilliseconds);

  // The separators are compared exactly.
  const std::pair<const char*, char> fields[] = {{".", '.'}, {";", ';'},  {" ", ' '},  {"|", '|'},
                                                 {",", ','}, {";;", ','}, {"\t", ','}, {"", ','}};
  // Texts other than the five known separators, such as a doubled one or a tab, give the comma.
  for (const auto& [text, symbol] : fields)
    EXPECT_EQ(CSVFieldSeparatorToSymbol(CSVFieldSeparatorFromString(text)), symbol);
  EXPECT_EQ(FloatSeparatorToSymbol(FloatSeparatorFromString(",")), ',');
  EXPECT_EQ(FloatSeparatorToSymbol(FloatSeparatorFromString(", ")), '.');

  const std::pair<const char*, TransmissionProtocol> urls[] = {
      {"https://h/u", TransmissionProtocol::kHttps}, {"ftp://h", TransmissionProtocol::kFtp},
      {"ftps://h", TransmissionProtocol::kFtps},     {"HTTPS://h/u", TransmissionProtocol::kHttp},
      {"FTP://h", TransmissionProtocol::kHttp},      {"sftp://h", TransmissionProtocol::kHttp}};
  // The scheme is matched in lower case only, and an unknown one counts as plain HTTP.
  for (const auto& [url, protocol] : urls) EXPECT_EQ(TransmissionProtocolFromUrl(url), protocol) << url;
  EXPECT_EQ(CompressionModeToFileExtension(CompressionMode::kTarGz), ".tar.gz");
  EXPECT_EQ(CompressionModeToFileExtension(CompressionMode::kNone), "");
}

class UplinkDevice : public testing::Test {
 protected:
  // Of two equal keys the first counts, so `changes` go first, each followed by a comma.
  static quorin::daemon::Json Device(const std::string& changes = "") {
    return quorin::daemon::ParseJson("{" + changes +
                                     R"("device_alias": "a", "records_buffer_size": 10, "log_url_timeout_sec": 5,
        "upload_rate_sec": "60", "host": "ftps://u:p@h", "tag_folder": "-t", "runtime_folder": "/r",
        "logging_period_sec": 60, "logging_period_aligned": 1, "type": "json-samples", "compress": "gz",
        "compress_password": "", "timestamp": "", "csv_decimal_separator": ",", "csv_field_separator": "|"})");
  }
};

TEST_F(UplinkDevice, ReadsEveryKey) {
  Settings settings;
  // The disabled signal lacks its other keys and is skipped without a fault; an enabled one needs
  // them, as the next test shows.
  settings.Init(Device(R"("signals": [{"enable": false}, {"enable": true, "device_name": "d", "tag_name": "t",
      "attribute": "kW", "source_device_alias": "m", "source_signal_alias": "p"}], )"));
  EXPECT_EQ(settings.protocol, TransmissionProtocol::kFtps);
  EXPECT_EQ(settings.upload_rate_sec, 60U);
  // A folder name must not reach the tools as an option.
  EXPECT_EQ(settings.tag_folder, "./-t");
  EXPECT_TRUE(settings.tls_verify);
  EXPECT_TRUE(settings.container.aligned);
  EXPECT_EQ(settings.container.format, DataStructureType::kJsonSamples);
  EXPECT_EQ(settings.container.field_separator, CSVFieldSeparator::kBar);
  ASSERT_EQ(settings.tags.size(), 1U);
  // The topic is built from the two source aliases, not from device_name and tag_name.
  EXPECT_EQ(settings.tags[0].topic, "tag/m/p/out");
  EXPECT_EQ(settings.tags[0].attribute, "kW");

  Settings unverified;
  unverified.Init(Device(R"("tls_verify": false, )"));
  EXPECT_FALSE(unverified.tls_verify);
  // A device without a `signals` key is valid and has no tags.
  EXPECT_TRUE(unverified.tags.empty());
}

TEST_F(UplinkDevice, RefusesWhatCannotWork) {
  // Each text breaks one rule. 4294967296 is 2^32, one more than 32 bits can hold, and negative
  // numbers must be refused, not wrapped round to large ones.
  const char* faults[] = {
      R"("records_buffer_size": 0, )",      R"("logging_period_sec": 0, )",
      R"("logging_period_sec": -1, )",      R"("upload_rate_sec": "-1", )",
      R"("upload_rate_sec": 4294967296, )", R"("log_url_timeout_sec": -1, )",
      R"("tls_verify": "maybe", )",         R"("signals": [{"enable": true, "device_name": "d"}], )"};
  for (const char* fault : faults) {
    Settings settings;
    EXPECT_THROW(settings.Init(Device(fault)), std::runtime_error) << fault;
  }
  // An empty password is accepted, as in the test above, but the key itself must be there.
  quorin::daemon::Json device = Device();
  device.erase("compress_password");
  Settings settings;
  EXPECT_THROW(settings.Init(device), std::runtime_error);
}

}  // namespace
}  // namespace cloud_uplink
