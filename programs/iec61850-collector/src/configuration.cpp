/*
 * Turns a parsed configuration into one client per enabled entry, with its logical devices, data
 * sets and status signals attached before the list is handed out. Two forms are read: nested
 * entries under "clients" and flat signal lists under "devices". A failure in one enabled entry,
 * even the last, abandons the whole list, because it leaves through Explained as an exception.
 */
#include "configuration.hpp"

#include <algorithm>

#include "client.hpp"
#include "quorin/iec61850-common/signal_config.hpp"

namespace Iec61850Collector {
namespace {

using Iec61850::Json;
using quorin::daemon::ChildOrEmpty;

// Text other than these two lower-case words is refused, so a misspelling cannot silently become a
// link without TLS.
bool LegacyUsesTls(const Json& entry) {
  const auto type = entry.get<std::string>("transport_type");
  if (type != "tcp" && type != "tls") throw std::runtime_error("Invalid link type specifier");
  return type == "tls";
}

void AddLegacyClientConfig(const Json& entry, Client& client) {
  for (const auto& device : Iec61850::ReadNestedDevices(entry)) client.AddLogicalDevice(device);
  for (const auto& [key, dataset] : ChildOrEmpty(entry, "datasets")) {
    client.AddClientDatasetConfig(DatasetConfig::ReadNested(dataset));
  }
  for (const auto& [key, status] : ChildOrEmpty(entry, "status_signals")) {
    client.AddStatusSignalConfig(DeviceStatusConfig(status));
  }
}

// One object of the flat list may be part of a report, a status signal and a data point all at once.
void AddClientConfig(const Json& entry, Client& client) {
  std::vector<DatasetConfig> datasets;
  Iec61850::ForEachSignal(entry, [&](const Json& signal) {
    // Signals that name the same data set share one entry, in order of first appearance. Signals
    // naming A, B, A give two entries, and A's entry is passed both of its signals.
    if (const auto reference = signal.get_optional<std::string>("dataset")) {
      auto dataset = std::ranges::find(datasets, *reference, &DatasetConfig::reference);
      // The insertion may move the vector's storage, so the iterator is replaced by the returned
      // one.
      if (dataset == datasets.end()) dataset = datasets.insert(dataset, {*reference});
      dataset->AddRCB(signal);
    }
    if (signal.get("tag_job_todo", "") == kCommunicationStatus) {
      client.AddStatusSignalConfig(DeviceStatusConfig(signal));
    }
  });
  for (const DatasetConfig& dataset : datasets) client.AddClientDatasetConfig(dataset);
  for (const auto& device : Iec61850::ReadFlatDevices(entry)) client.AddLogicalDevice(device);
}

}  // namespace

Iec61850::Resources ReadClients(boost::asio::io_context& io, const Json& root, const std::string& tls_path) {
  return Iec61850::Explained("JSON parse failure: ", [&] {
    // When both keys are present, "clients" wins and "devices" is ignored.
    const bool legacy = root.count("clients") != 0;
    if (!legacy && root.count("devices") == 0) throw std::invalid_argument("No clients configured");

    Iec61850::Resources channels;
    for (const auto& [key, entry] : root.get_child(legacy ? "clients" : "devices")) {
      // Disabled entries are skipped before their other settings are read, so those may be
      // incomplete.
      if (!entry.get<bool>("enable")) continue;
      const bool tls = legacy ? LegacyUsesTls(entry) : entry.get<bool>("tls");
      auto client = std::make_unique<Client>(io, ClientConfig(entry, tls, tls_path));
      legacy ? AddLegacyClientConfig(entry, *client) : AddClientConfig(entry, *client);
      channels.push_back(std::move(client));
    }
    return channels;
  });
}

}  // namespace Iec61850Collector
