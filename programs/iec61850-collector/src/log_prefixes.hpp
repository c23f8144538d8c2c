/*
 * Holds the prefixes under which the collector's sources log their messages.
 */
#pragma once

namespace Iec61850Collector {

inline constexpr const char* kLog = "IEC61850-COLLECTOR";
inline constexpr const char* kDatasetLog = "DATASETS";
inline constexpr const char* kReportLog = "REPORT";

}  // namespace Iec61850Collector
