#include "quorin/dnp3-common/logging.hpp"

namespace quorinDNP3 {
namespace {

namespace log = quorin::log;
using namespace quorin::dnp3::trace;

constexpr unsigned kAppRx = kAppHeaderRx | kAppObjectRx | kAppHexRx;
constexpr unsigned kAppTx = kAppHeaderTx | kAppObjectTx | kAppHexTx;

constexpr struct {
  unsigned kinds;
  const char* prefix;
  const char* colour;
  int level;
  const char* option;  // the switch that shows it
} kStyles[] = {
    {kEvent, kPrefix, colour::kReset, log::kDebug, nullptr},
    {kError, kPrefix, colour::kReset, log::kError, nullptr},
    {kWarning, kPrefix, colour::kReset, log::kWarning, nullptr},
    {kInfo, kPrefix, colour::kReset, log::kInfo, nullptr},
    {kLinkRx, "LINK [RX]", colour::kDimYellow, log::kDebug, "link"},
    {kLinkTx, "LINK [TX]", colour::kDimGreen, log::kDebug, "link"},
    {kTransportRx, "TRANSPORT [RX]", colour::kYellow, log::kDebug, "transport"},
    {kTransportTx, "TRANSPORT [TX]", colour::kGreen, log::kDebug, "transport"},
    {kAppRx, "APP [RX]", colour::kBoldYellow, log::kDebug, "app"},
    {kAppTx, "APP [TX]", colour::kBoldGreen, log::kDebug, "app"},
};

void Log(const std::string& id, unsigned kind, const std::string& text) {
  for (const auto& style : kStyles) {
    if ((style.kinds & kind) == 0) continue;
    QLOG(style.level, style.prefix) << colour::kMagenta << id << " | " << style.colour << text << colour::kReset;
  }
}

}  // namespace

unsigned PrepareLog(const quorin::daemon::Config& config) {
  log::AllowPrefix(kPrefix);
  log::AllowPrefix("COMMAND");
  const int debug = config.Get<int>("debug");
  if (debug < 0 || debug > log::kDebug) return 0;

  unsigned filter = kError;
  if (debug >= log::kWarning) filter |= kWarning;
  if (debug >= log::kNotice) filter |= kEvent;
  if (debug >= log::kInfo) filter |= kInfo;
  if (debug < log::kDebug) return filter;

  for (const auto& style : kStyles) {
    if (style.option == nullptr || !config.FlagEnabled(style.option)) continue;
    log::AllowPrefix(style.prefix);
    filter |= style.kinds;
  }
  if (config.FlagEnabled("transport")) log::AllowPrefix("TRANSPORT");
  return filter;
}

quorin::dnp3::Logger ConsoleLogger(std::string id, unsigned filter) { return {std::move(id), filter, Log}; }

}  // namespace quorinDNP3
