#include "quorin/dnp3-common/logging.hpp"

namespace quorinDNP3 {
namespace {

namespace log = quorin::log;
using namespace quorin::dnp3::trace;

constexpr unsigned kAppRx = kAppHeaderRx | kAppObjectRx | kAppHexRx;
constexpr unsigned kAppTx = kAppHeaderTx | kAppObjectTx | kAppHexTx;

struct Style {
  unsigned kinds;  // the entries it shows
  const char* prefix;
  const char* colour;
  int level;
  const char* option;     // the switch that shows it
  unsigned switched = 0;  // what the switch adds to the stack's filter
};

// The hex dumps of the link layer share its prefix, but its switch asks the stack for the frames only.
constexpr Style kStyles[] = {
    {kEvent | kDebug, kPrefix, colour::kReset, log::kDebug, nullptr},
    {kError, kPrefix, colour::kReset, log::kError, nullptr},
    {kWarning, kPrefix, colour::kReset, log::kWarning, nullptr},
    {kInfo, kPrefix, colour::kReset, log::kInfo, nullptr},
    {kLinkRx | kLinkRxHex, "LINK [RX]", colour::kDimYellow, log::kDebug, "link", kLinkRx},
    {kLinkTx | kLinkTxHex, "LINK [TX]", colour::kDimGreen, log::kDebug, "link", kLinkTx},
    {kTransportRx, "TRANSPORT [RX]", colour::kYellow, log::kDebug, "transport", kTransportRx},
    {kTransportTx, "TRANSPORT [TX]", colour::kGreen, log::kDebug, "transport", kTransportTx},
    {kAppRx, "APP [RX]", colour::kBoldYellow, log::kDebug, "app", kAppRx},
    {kAppTx, "APP [TX]", colour::kBoldGreen, log::kDebug, "app", kAppTx},
};

// An entry of a kind that no style names is still shown, under the stack's own prefix and at the top level.
constexpr Style kOther{0, kPrefix, colour::kReset, log::kEmergency, nullptr};

void Log(const std::string& id, unsigned kind, const std::string& text) {
  const Style* style = &kOther;
  for (const auto& one : kStyles) {
    if ((one.kinds & kind) != 0) {
      style = &one;
      break;
    }
  }
  QLOG(style->level, style->prefix) << colour::kMagenta << id << " | " << style->colour << text << colour::kReset;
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
    filter |= style.switched;
  }
  if (config.FlagEnabled("transport")) log::AllowPrefix("TRANSPORT");
  return filter;
}

quorin::dnp3::Logger ConsoleLogger(std::string id, unsigned filter) { return {std::move(id), filter, Log}; }

}  // namespace quorinDNP3
