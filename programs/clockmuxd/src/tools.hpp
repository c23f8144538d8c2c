#pragma once

namespace clockmuxd {

// Whether chrony has selected one of its servers.
bool ChronySynchronised();

void WriteHardwareClock();

}  // namespace clockmuxd
