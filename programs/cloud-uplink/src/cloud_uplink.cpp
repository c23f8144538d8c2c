#include "cloud_uplink.hpp"

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <sstream>

#include "quorin/board/files.hpp"
#include "quorin/daemon/json.hpp"

namespace cloud_uplink {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t ReadDuid() {
  const std::string path = "/var/run/board/duid";
  std::int64_t duid = 0;
  // The name of an archive has no room for a sign: one made with a negative number would never be uploaded.
  if (!(std::istringstream(quorin::board::ReadFile(path).value_or("")) >> duid) || duid < 0) {
    throw std::runtime_error("Could not read the DUID from " + path);
  }
  return static_cast<std::uint64_t>(duid);
}

// One device's lost connection must not cost the others their records.
template <typename Step>
void Survive(Step step) {
  try {
    step();
  } catch (const std::exception& error) {
    QLOG_ERROR(kPrefix) << error.what();
  }
}

}  // namespace

CloudUplink::CloudUplink(boost::asio::io_context& io, const quorin::daemon::Config& config) : io_(io) {
  QLOG_NOTICE(kPrefix) << "Starting";
  const std::string path = config.Get<std::string>("config");
  const std::uint64_t duid = ReadDuid();
  const quorin::daemon::Json root = quorin::daemon::ReadJsonFile(path);
  if (root.count("devices") == 0) throw std::runtime_error("No devices configured");

  for (const auto& device : root.get_child("devices")) {
    if (!device.second.get<bool>("enable")) continue;
    Settings settings;
    settings.Init(device.second);
    devices_.emplace_back(io, std::move(settings), config.Get<int>("tag_buffer_size"), duid);
  }
}

void CloudUplink::Start() {
  for (IDevice& device : devices_) {
    // In a shared folder nothing tells whose archive is whose, and it must not go to another device's server.
    if (!SharesRuntimeFolder(device)) device.AdoptLeftovers();
    device.Start();
  }
}

// An upload pass holds the loop up, so much may have been published that has not been read yet.
void CloudUplink::Stop() {
  for (IDevice& device : devices_) device.StopTimers();
  // First what can still be read from a connection that Redis has closed; a flood must not keep us here.
  DeliverRecords(Clock::now() + std::chrono::seconds(5));
  for (IDevice& device : devices_) Survive([&] { device.Unsubscribe(); });
  DeliverRecords(Clock::time_point::max());
  for (IDevice& device : devices_) device.Stop();
}

void CloudUplink::DeliverRecords(Clock::time_point until) {
  io_.restart();
  for (bool busy = true; busy && Clock::now() < until;) Survive([&] { busy = io_.poll_one() > 0; });
}

bool CloudUplink::SharesRuntimeFolder(const IDevice& device) const {
  return std::any_of(devices_.begin(), devices_.end(), [&](const IDevice& other) {
    return &other != &device &&
           std::filesystem::equivalent(other.settings().runtime_folder, device.settings().runtime_folder);
  });
}

}  // namespace cloud_uplink
