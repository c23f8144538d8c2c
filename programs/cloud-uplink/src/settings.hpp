#pragma once

#include <string>
#include <vector>

#include "quorin/json.hpp"

namespace cloud_uplink {

inline constexpr const char* kPrefix = "CLOUD-UPLINK";

enum class DataStructureType { kCsvSimple, kCsvPeriodic, kJsonSimple, kJsonSamples };
enum class CompressionMode { kNone, kZip, kGz, kTarGz };
enum class TimestampType { kMilliseconds, kIso8601 };
enum class TransmissionProtocol { kHttp, kHttps, kFtp, kFtps };
enum class CSVFieldSeparator : char { kComma = ',', kPoint = '.', kSemicolon = ';', kBlank = ' ', kBar = '|' };
enum class FloatSeparator : char { kComma = ',', kPoint = '.' };

// A text that names nothing gives the first enumerator; for the decimal separator, the point.
DataStructureType DataStructureTypeFromString(const std::string& text);
CompressionMode CompressionModeFromString(const std::string& text);
TimestampType TimestampTypeFromString(const std::string& text);
TransmissionProtocol TransmissionProtocolFromUrl(const std::string& url);
CSVFieldSeparator CSVFieldSeparatorFromString(const std::string& text);
FloatSeparator FloatSeparatorFromString(const std::string& text);

std::string CompressionModeToFileExtension(CompressionMode mode);
inline char CSVFieldSeparatorToSymbol(CSVFieldSeparator separator) { return static_cast<char>(separator); }
inline char FloatSeparatorToSymbol(FloatSeparator separator) { return static_cast<char>(separator); }

// What an archive looks like and how often one is made.
struct ContainerSettings {
  ContainerSettings() = default;
  explicit ContainerSettings(const quorin::Json& device);

  unsigned logging_period_sec = 0;
  bool aligned = false;
  DataStructureType format{};
  CompressionMode compression{};
  std::string compress_password;
  TimestampType timestamp_type{};
  FloatSeparator decimal_separator = FloatSeparator::kPoint;
  CSVFieldSeparator field_separator = CSVFieldSeparator::kComma;
};

// One enabled export device.
struct Settings {
  struct Tag {
    std::string device_name;
    std::string tag_name;
    std::string topic;
    std::string attribute;
  };

  // Throws when a key is missing or its value cannot be used.
  void Init(const quorin::Json& device);

  std::string device_alias;
  TransmissionProtocol protocol{};
  std::vector<Tag> tags;
  int records_buffer_size = 0;
  int log_url_timeout_sec = 0;
  unsigned upload_rate_sec = 0;
  std::string host;  // may hold a password: never log it
  std::string runtime_folder;
  std::string tag_folder;
  ContainerSettings container;
  bool tls_verify = true;
};

}  // namespace cloud_uplink
