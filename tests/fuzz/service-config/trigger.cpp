#include <cmath>
#include <stdexcept>

#include "quorin/bytes/bytes.hpp"
#include "quorin/service/comparator.hpp"

// The trigger of a configured signal. A text that is no trigger may only be refused, with a reason.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const quorin::service::Comparator trigger{std::string(quorin::AsText({data, size}))};
    for (const double value : {0.0, -1e308, 1e308, HUGE_VAL, -HUGE_VAL, std::nan("")}) trigger.compare(value);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
