#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace quorin {

// One comparison of an alarm rule: != == < <= > >=, ++ (a rise) or -- (a fall). << and >> stand for < and >.
class Logic {
 public:
  Logic() = default;
  explicit Logic(const std::string& text);  // throws std::logic_error for any other text

  bool Check(double a, double b) const;  // throws std::runtime_error when unset
  std::string Print() const;

 private:
  std::uint8_t kind_ = 0;
};

// An alarm rule in one of four forms:
//
//   0:<threshold>:<op>                   threshold op value
//   1:<first>:<op>:<second>:<op>         first op value op second
//   2:<bits>:<op>:<shift>:<width>        bits op the value's bit field
//   3:<op>                               old value op value
//
// Bad text and NaN values throw std::logic_error. A rule of any other kind never holds.
class AlarmCondition {
 public:
  AlarmCondition() = default;
  explicit AlarmCondition(const std::string& text);

  bool Check(double value, double old_value) const;

  // The rule with the values filled in.
  std::string Print(double value, double old_value) const;

 private:
  enum Kind { kSingle, kDouble, kBits, kChange };

  int kind_ = kSingle;
  Logic first_logic_;
  Logic second_logic_;
  double first_threshold_ = std::numeric_limits<double>::quiet_NaN();
  double second_threshold_ = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t bits_ = 0;
  int shift_ = 0;
  int width_ = 0;
};

}  // namespace quorin
