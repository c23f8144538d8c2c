#pragma once

#include <functional>
#include <string>

namespace quorin::dnp3 {

// The kinds of log entry, as the bits of a filter.
namespace trace {
inline constexpr unsigned kEvent = 1 << 0;
inline constexpr unsigned kError = 1 << 1;
inline constexpr unsigned kWarning = 1 << 2;
inline constexpr unsigned kInfo = 1 << 3;
inline constexpr unsigned kDebug = 1 << 4;
inline constexpr unsigned kLinkRx = 1 << 5;
inline constexpr unsigned kLinkRxHex = 1 << 6;
inline constexpr unsigned kLinkTx = 1 << 7;
inline constexpr unsigned kLinkTxHex = 1 << 8;
inline constexpr unsigned kTransportRx = 1 << 9;
inline constexpr unsigned kTransportTx = 1 << 10;
inline constexpr unsigned kAppHeaderRx = 1 << 11;
inline constexpr unsigned kAppHeaderTx = 1 << 12;
inline constexpr unsigned kAppObjectRx = 1 << 13;
inline constexpr unsigned kAppObjectTx = 1 << 14;
inline constexpr unsigned kAppHexRx = 1 << 15;
inline constexpr unsigned kAppHexTx = 1 << 16;
}  // namespace trace

struct Logger {
  std::string id;
  unsigned filter = 0;
  std::function<void(const std::string& id, unsigned kind, const std::string& text)> sink;

  bool Wants(unsigned kind) const { return (filter & kind) != 0; }
  void Log(unsigned kind, const std::string& text) const {
    if (Wants(kind)) sink(id, kind, text);
  }
};

}  // namespace quorin::dnp3
