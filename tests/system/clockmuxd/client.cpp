// Makes one call of libquorin-clockmux for each line of input, and prints the result:
//   set SOURCE SEC USEC       the result
//   adjust SOURCE MODES SEC   the result, that of adjtimex, and the TAI offset
#include <iostream>
#include <string>

#include "quorin/clockmux/clockmux.hpp"

int main() {
  std::string call;
  for (int source, first, second; std::cin >> call >> source >> first >> second; std::cout << std::endl) {
    if (call == "set") {
      std::cout << quorin_clockmux_settimeofday(source, first, second);
      continue;
    }
    timex adjustment{};
    adjustment.modes = first;
    adjustment.time.tv_sec = second;
    int result = 99;
    const int answered = quorin_clockmux_adjtimex(source, &adjustment, &result);
    std::cout << answered << ' ' << result << ' ' << adjustment.tai;
  }
}
