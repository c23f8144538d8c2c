#pragma once

#include "quorin/dnp3-common/signal.hpp"

namespace quorinDNP3 {

// The control that gives a command point this value. Nothing when there is no value, or it does not fit the point.
std::optional<dnp3::Command> CommandFor(const Signal& point, double value);

}  // namespace quorinDNP3
