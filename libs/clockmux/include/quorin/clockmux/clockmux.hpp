#pragma once

#include <sys/timex.h>

// Asks clockmuxd to set the clock. A call blocks for up to five seconds; make one at a time.
namespace quorin::clockmux {

enum Source { kNtp = 0, kIec101 = 1, kDnp3 = 2, kIec104 = 3 };

}  // namespace quorin::clockmux

extern "C" {

// Where clockmuxd listens; null for the usual place.
extern const char* ubus_socket;

// 0: the clock is set. -1: the system would not set it. 1: the source is disabled or outranked. 2: no answer.
int quorin_clockmux_settimeofday(int source, int sec, int usec);

// 0 when clockmuxd answered, otherwise 1. If it accepted the source, `tx` and `result` are what adjtimex() made of
// them; if not, they are unchanged.
int quorin_clockmux_adjtimex(int source, struct timex* tx, int* result);
}
