#include "client_config.hpp"

#include <algorithm>

#include "quorin/iec61850-common/security_config.hpp"

namespace Iec61850Collector {

using Iec61850::Explained;
using Iec61850::GetUnsigned;
using Iec61850::Json;

ClientConfig::ClientConfig(const Json& entry, bool use_tls, const std::string& tls_path) {
  Explained(Iec61850::kParameterNotFound, [&] {
    host = entry.get<std::string>("host");
    port = GetUnsigned<std::uint16_t>(entry, "port");
    const bool legacy_names = entry.count("alias") != 0;
    alias = entry.get<std::string>(legacy_names ? "alias" : "device_alias");
    ied_name = entry.get<std::string>(legacy_names ? "name" : "ied_name");
  });
  originator = entry.get("originator", "");
  // Has no effect, but must be a number.
  if (entry.count("event_history_size") != 0) entry.get<int>("event_history_size");

  password = Iec61850::Authentication::ReadPassword(entry, use_tls);
  if (use_tls) tls = Iec61850::TLSConfig(entry, tls_path).Load(quorin::tls::Role::kClient);
}

DatasetConfig DatasetConfig::ReadNested(const Json& entry) {
  DatasetConfig dataset{entry.get<std::string>("dataSetRef")};
  for (const auto& [key, block] : quorin::daemon::ChildOrEmpty(entry, "rcb")) {
    dataset.blocks.push_back({block.get<std::string>("rptID"), GetUnsigned<std::uint32_t>(block, "intgPd", 0)});
  }
  return dataset;
}

void DatasetConfig::AddRCB(const Json& signal) {
  const auto block = signal.get<std::string>("report_control_block");
  if (std::ranges::count(blocks, block, &RCBConfig::reference) != 0) return;
  blocks.push_back({block, GetUnsigned<std::uint32_t>(signal, "intgPd")});
}

DeviceStatusConfig::DeviceStatusConfig(const Json& entry) {
  Explained("Failed to load signal: ", [&] {
    enable = entry.get<bool>("enable");
    type = entry.get<std::string>(quorin::daemon::FirstKey(entry, {"todo", "tag_job_todo"}));
    entry.get<std::string>("input_topic");  // required of every signal
    output_topic = entry.get<std::string>("output_topic");
  });
}

}  // namespace Iec61850Collector
