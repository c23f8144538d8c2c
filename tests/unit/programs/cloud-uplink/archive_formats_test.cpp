/*
 * Writes one small set of buffered records in each archive format and compares the whole text. The
 * fixture's three tags cover a mix of good, bad and nan records, a bad record alone, and no record
 * at all. JSON is compared without blanks, newlines and quotes, so that its layout does not count.
 */
#include "archive_formats.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace cloud_uplink {
namespace {

class ArchiveFormats : public testing::Test {
 protected:
  ArchiveFormats() {
    settings.logging_period_sec = 60;
    settings.field_separator = CSVFieldSeparator::kSemicolon;
    settings.decimal_separator = FloatSeparator::kComma;
    // A record is a value, a timestamp and an optional quality mark; iv and nt both make the
    // quality bad, and records without a mark are good.
    Fill(tags[0], {"12.5,30", "2,10", "nan,50", "12.5,20", "99,40,iv"});
    Fill(tags[1], {"1,5,nt"});
    Fill(tags[2], {});
  }

  // Assigning a new TagBuffer drops the tag's earlier records. The buffer points at the tag
  // itself, so `tags` must stay in place as long as `buffers` is used.
  void Fill(const Settings::Tag& tag, std::initializer_list<const char*> texts) {
    TagBuffer& buffer = buffers[KeyOf(tag)] = {&tag};
    for (const char* text : texts) buffer.records.push_back(RedisRecord::Parse(text));
  }

  std::string Json(DataStructureType format) {
    settings.format = format;
    std::ostringstream out;
    WriteJson(out, buffers, settings, 7, "board");
    std::string text = out.str();
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '"'; });
    return text;
  }

  const std::vector<Settings::Tag> tags = {{"b", "power", "", "kW"}, {"a", "power", "", ""}, {"b", "idle", "", ""}};
  // Only good finite values count: (12.5 + 2 + 12.5) / 3 = 9. First and last go by timestamp, not
  // by place in the buffer, where 30 comes before 10.
  const std::string statistics =
      "max:{value:12.5000,timestamp:30},min:{value:2.0000,timestamp:10},"
      "first:{value:2.0000,timestamp:10},last:{value:12.5000,timestamp:30},avg:9.0000";
  ContainerSettings settings;
  TagBuffers buffers;
};

TEST_F(ArchiveFormats, CsvSimple) {
  std::ostringstream out;
  WriteCsvSimple(out, buffers, settings, 7);
  EXPECT_EQ(out.str(),
            "### DUID:7\n# device name;tag_name;value;quality;timestamp;attribute;\n"
            "a;power;1;0;5;;\n"
            "b;power;12,5000;1;30;kW;\nb;power;2,0000;1;10;kW;\nb;power;12,5000;1;20;kW;\nb;power;99,0000;0;40;kW;\n");
}

TEST_F(ArchiveFormats, CsvPeriodic) {
  std::string text;
  for (const DeviceGroup& group : GroupByDevice(tags)) {
    text += PeriodicHeading(group, settings) + PeriodicRow(group, buffers, settings, 1000);
  }
  // Groups follow the order of `tags`, and a tag without a good value keeps its column: idle has
  // no record and a's power only a bad one, so both are empty.
  EXPECT_EQ(text, "##DEVICE:b\n#power;idle;\n1000;12,5000;;\n##DEVICE:a\n#power;\n1000;;\n");
}

TEST_F(ArchiveFormats, JsonSimple) {
  const std::string metadata = "{metadata:{duid:7,name:board,loggingPeriod:60,format:json},data:";
  EXPECT_EQ(Json(DataStructureType::kJsonSimple),
            metadata + "[{device_name:b,tag_name:power,attribute:kW," + statistics + "}]}");
  Fill(tags[0], {"inf,1"});
  EXPECT_EQ(Json(DataStructureType::kJsonSimple), metadata + "}");
}

TEST_F(ArchiveFormats, JsonSamples) {
  // Bad samples are listed but stay out of the statistics, which a tag without good ones lacks.
  // samplesCount is 5 because it includes the nan record, which is not listed.
  EXPECT_EQ(Json(DataStructureType::kJsonSamples),
            "{metadata:{duid:7,name:board,loggingPeriod:60,format:json-samples},data:["
            "{device_name:a,tag_name:power,attribute:,samplesCount:1,samples:[{value:1,quality:false,timestamp:5}]},"
            "{device_name:b,tag_name:power,attribute:kW,samplesCount:5," +
                statistics +
                ",samples:["
                "{value:12.5000,quality:true,timestamp:30},{value:2.0000,quality:true,timestamp:10},"
                "{value:12.5000,quality:true,timestamp:20},{value:99.0000,quality:false,timestamp:40}]}]}");
}

TEST(ArchiveTexts, ValuesAndTimes) {
  const std::pair<double, const char*> values[] = {
      {123.456789, "123.4568"}, {-2, "-2.0000"}, {1, "1"}, {0.123456, "0.1235"}, {0.00001, "1e-05"}};
  for (const auto& [value, text] : values) EXPECT_EQ(DataStatistics::FormatValue(value), text);
  EXPECT_EQ(ISO8601FromUnixTimeStamp(4102444800005), "2100-01-01T00:00:00.005Z");
  // Times before 1970 round down to the second: -1 ms is second -1 plus 999 ms.
  EXPECT_EQ(ISO8601FromUnixTimeStamp(-1), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace cloud_uplink
