#pragma once

namespace clockmuxd {

void EnableDebug();

// Prints on standard error, once enabled.
[[gnu::format(printf, 1, 2)]] void Debug(const char* format, ...);

}  // namespace clockmuxd
