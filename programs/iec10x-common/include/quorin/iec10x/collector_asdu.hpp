#pragma once

#include "quorin/iec10x/asdu.hpp"
#include "quorin/iec10x/config.hpp"

// The requests of a controlling station in IEC 60870-5-101 and -104. Each fills an ASDU whose sizes and common address
// are set.
namespace quorin::iec10x {

// Whether the signal's type is one of the control direction, which has no value to go stale.
inline bool IsControl(const ::iec10x::Signal& signal) { return signal.asdu_type >= 45 && signal.asdu_type <= 107; }

void FillInterrogation(Asdu& asdu);
void FillClockSynchronisation(Asdu& asdu);

// False, with a warning under the prefix, for a command that cannot be sent as it was meant.
bool FillCommand(Asdu& asdu, const ::iec10x::Signal& signal, const RedisRecord& record, const char* log_prefix);

}  // namespace quorin::iec10x
