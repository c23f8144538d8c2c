#pragma once

#include <string>

namespace quorin::service {

inline constexpr const char* kDefaultTrigger = "value!=0";

// A test of one number, written "value>=12.5" or "5<value". Only "!=" is true of a NaN.
class Comparator {
 public:
  // Throws std::runtime_error for a text of another form.
  explicit Comparator(std::string expression);

  bool compare(double x) const { return value_on_left_ ? operation_(x, constant_) : operation_(constant_, x); }

 private:
  bool value_on_left_;
  double constant_;
  bool (*operation_)(double, double);
};

}  // namespace quorin::service
