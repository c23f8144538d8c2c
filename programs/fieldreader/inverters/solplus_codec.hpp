#pragma once

#include <optional>
#include <string>

namespace quorin::solplus {

// The number in the second cell of the last four-cell row whose first cell matches the label, which is a POSIX
// extended regular expression.
std::optional<double> GetValue(const std::string& page, const std::string& label);

}  // namespace quorin::solplus
