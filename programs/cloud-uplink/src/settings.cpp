/*
 * Turns the JSON of one export device into typed settings. Most names go through Named, which
 * falls back to a default when it knows no match, whereas a number outside its range throws. Init
 * reads the plain values, derives the protocol from the host, and collects the enabled signals as
 * tags with their Redis topics.
 */
#include "settings.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <cstdint>
#include <limits>
#include <utility>

#include "quorin/daemon/json.hpp"

namespace cloud_uplink {
namespace {

using quorin::daemon::Json;

// `names` are those of the enumerators after the first, in their order.
template <typename Enum>
Enum Named(const std::string& text, std::initializer_list<const char*> names) {
  // "gz" is found at index 1 of the compression names and gives enumerator 2, kGz; "rar" is not
  // found and gives enumerator 0, kNone.
  const auto found = std::find(names.begin(), names.end(), boost::to_upper_copy(text));
  return found == names.end() ? Enum{} : static_cast<Enum>(found - names.begin() + 1);
}

// Read wider than it is kept: as an unsigned number, "-1" would be taken for 4294967295 seconds.
template <typename Number>
Number InRange(const Json& device, const std::string& key, Number minimum) {
  const auto number = device.get<std::int64_t>(key);
  // Both comparisons go by value, whatever the signs of the types. For an unsigned with minimum 1,
  // -1 fails the first and 4294967296 the second.
  if (std::cmp_less(number, minimum) || !std::in_range<Number>(number)) {
    throw std::runtime_error(key + " must be from " + std::to_string(minimum) + " to " +
                             std::to_string(std::numeric_limits<Number>::max()));
  }
  return static_cast<Number>(number);
}

// The tools would take a relative name such as "-x" for an option, and tar "a:b" for a remote host.
std::string Folder(const Json& device, const std::string& key) {
  const auto folder = device.get<std::string>(key);
  // "logs" becomes "./logs" and "-x" becomes "./-x"; an empty text stays empty.
  return folder.empty() || folder.front() == '/' || folder.front() == '.' ? folder : "./" + folder;
}

// Aliases "plc1" and "temp" give the topic "tag/plc1/temp/out".
Settings::Tag ReadTag(const Json& signal) {
  const auto text = [&](const char* key) { return signal.get<std::string>(key); };
  Settings::Tag tag{.device_name = text("device_name"), .tag_name = text("tag_name")};
  tag.attribute = text("attribute");
  tag.topic = "tag/" + text("source_device_alias");
  tag.topic += "/" + text("source_signal_alias") + "/out";
  return tag;
}

}  // namespace

DataStructureType DataStructureTypeFromString(const std::string& text) {
  // The first enumerator, kCsvSimple, needs no name here, as every text outside the list leads to
  // it. A new enumerator needs its name at the same place in the list.
  return Named<DataStructureType>(text, {"CSV-PERIODIC", "JSON-SIMPLE", "JSON-SAMPLES"});
}

CompressionMode CompressionModeFromString(const std::string& text) {
  return Named<CompressionMode>(text, {"ZIP", "GZ", "TAR.GZ"});
}

TimestampType TimestampTypeFromString(const std::string& text) { return Named<TimestampType>(text, {"ISO8601"}); }

// The prefixes must match in lower case; anything else, also a host without a scheme, counts as
// plain HTTP.
TransmissionProtocol TransmissionProtocolFromUrl(const std::string& url) {
  if (url.starts_with("https://")) return TransmissionProtocol::kHttps;
  if (url.starts_with("ftp://")) return TransmissionProtocol::kFtp;
  if (url.starts_with("ftps://")) return TransmissionProtocol::kFtps;
  return TransmissionProtocol::kHttp;
}

CSVFieldSeparator CSVFieldSeparatorFromString(const std::string& text) {
  const bool known = text == "." || text == ";" || text == " " || text == "|";
  // The cast works because each enumerator has its own character as its value.
  return known ? static_cast<CSVFieldSeparator>(text.front()) : CSVFieldSeparator::kComma;
}

FloatSeparator FloatSeparatorFromString(const std::string& text) {
  return text == "," ? FloatSeparator::kComma : FloatSeparator::kPoint;
}

std::string CompressionModeToFileExtension(CompressionMode mode) {
  // Indexed by the enumerator, so the order must follow CompressionMode.
  constexpr const char* kExtensions[] = {"", ".zip", ".gz", ".tar.gz"};
  return kExtensions[static_cast<int>(mode)];
}

// The period must be at least 1, because an aligned device divides by it to find its next run.
ContainerSettings::ContainerSettings(const Json& device)
    : logging_period_sec(InRange(device, "logging_period_sec", 1U)),
      aligned(device.get<bool>("logging_period_aligned")),
      format(DataStructureTypeFromString(device.get<std::string>("type"))),
      compression(CompressionModeFromString(device.get<std::string>("compress"))),
      compress_password(device.get<std::string>("compress_password")),
      timestamp_type(TimestampTypeFromString(device.get<std::string>("timestamp"))),
      decimal_separator(FloatSeparatorFromString(device.get<std::string>("csv_decimal_separator"))),
      field_separator(CSVFieldSeparatorFromString(device.get<std::string>("csv_field_separator"))) {}

// Meant for a fresh object: tags are appended, so a second call would double them. An exception
// part way leaves the earlier fields filled.
void Settings::Init(const Json& device) {
  device_alias = device.get<std::string>("device_alias");
  records_buffer_size = InRange(device, "records_buffer_size", 1);
  log_url_timeout_sec = InRange(device, "log_url_timeout_sec", 0);
  upload_rate_sec = InRange(device, "upload_rate_sec", 0U);
  host = device.get<std::string>("host");
  // Needs the host, so it has to follow the line that reads it.
  protocol = TransmissionProtocolFromUrl(host);
  tag_folder = Folder(device, "tag_folder");
  runtime_folder = Folder(device, "runtime_folder");
  container = ContainerSettings(device);
  // Certificate checks stay on unless the key is there and says false.
  tls_verify = device.count("tls_verify") == 0 || device.get<bool>("tls_verify");
  for (const auto& signal : quorin::daemon::ChildOrEmpty(device, "signals")) {
    // The flag is read from every signal, but the other keys only from enabled ones, so a disabled
    // signal may lack them.
    if (signal.second.get<bool>("enable")) tags.push_back(ReadTag(signal.second));
  }
}

}  // namespace cloud_uplink
