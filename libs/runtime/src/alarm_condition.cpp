/*
 * Evaluates alarm conditions given as text with fields split at ':', the first of which is a
 * number that picks the kind: one threshold, two thresholds, a bit field or a change of value. The
 * AlarmCondition constructor parses and checks the text, so Check and Print work on stored
 * numbers. Comparisons go through Logic, which holds an index into the operator table. Malformed
 * text ends in an exception from the constructor, a NaN that cannot be compared in one from Check.
 */
#include "quorin/alarm_condition.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <boost/algorithm/string/split.hpp>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace quorin {
namespace {

// `holds` gets the threshold or the old value on the left. For a change, "++" therefore holds when
// the value rises (3 to 5) and "--" when it falls.
struct Operator {
  std::string_view text;
  std::string_view other_text;
  bool (*holds)(double, double);
};

// A Logic's kind is its place in this table, counted from 1.
constexpr std::array<Operator, 8> kOperators = {{
    {"!=", "!=", [](double a, double b) { return a != b; }},
    {"==", "==", [](double a, double b) { return a == b; }},
    {"<", "<<", [](double a, double b) { return a < b; }},
    {"<=", "<=", [](double a, double b) { return a <= b; }},
    {">", ">>", [](double a, double b) { return a > b; }},
    {">=", ">=", [](double a, double b) { return a >= b; }},
    {"++", "++", [](double a, double b) { return a < b; }},
    {"--", "--", [](double a, double b) { return a > b; }},
}};

// A negative value gives its two's complement; one beyond 64 bits gives the nearest that fits.
std::uint64_t BitsOf(double value) {
  // A cast of a double outside the target's range is undefined, so the limits come first. The
  // bound is 2^64 because UINT64_MAX itself has no exact double.
  if (value >= 0x1p64) return UINT64_MAX;
  if (value >= 0) return static_cast<std::uint64_t>(value);
  // NaN fails both comparisons above and ends here as 0. A value of -1 gives 64 set bits.
  return std::isnan(value) ? 0 : static_cast<std::uint64_t>(static_cast<std::int64_t>(std::max(value, -0x1p63)));
}

}  // namespace

Logic::Logic(const std::string& text) {
  const auto* found = std::find_if(kOperators.begin(), kOperators.end(), [&](const Operator& entry) {
    return text == entry.text || text == entry.other_text;
  });
  if (found == kOperators.end()) throw std::logic_error("Invalid logic type: " + text);
  // "<" at index 2 becomes kind 3. Kind 0 stays free for "no operator", which Check refuses and
  // Print shows as "NA".
  kind_ = static_cast<std::uint8_t>(found - kOperators.begin() + 1);
}

bool Logic::Check(double a, double b) const {
  if (kind_ == 0) throw std::runtime_error("Invalid logic check");
  return kOperators[kind_ - 1].holds(a, b);
}

std::string Logic::Print() const { return std::string(kind_ == 0 ? "NA" : kOperators[kind_ - 1].text); }

AlarmCondition::AlarmCondition(const std::string& text) {
  if (text.empty()) throw std::logic_error("Incomplete circumstance: " + text);
  std::vector<std::string> fields;
  boost::split(fields, text, [](char c) { return c == ':'; });
  // Must run before the fields it covers are indexed. Surplus fields are ignored.
  const auto require = [&](std::size_t count, const std::string& form) {
    if (fields.size() < count) throw std::logic_error("Incomplete " + form + " logic circumstance: " + text);
  };

  // A kind that matches no branch below is accepted without operands; its Check is false and its
  // Print empty.
  kind_ = std::stoi(fields[0]);
  if (kind_ == kSingle || kind_ == kDouble) {
    kind_ == kSingle ? require(3, "single") : require(5, "double");
    first_threshold_ = std::stod(fields[1]);
    first_logic_ = Logic(fields[2]);
  }
  if (kind_ == kDouble) {
    second_threshold_ = std::stod(fields[3]);
    second_logic_ = Logic(fields[4]);
  } else if (kind_ == kBits) {
    require(5, "bit");
    bits_ = std::stoull(fields[1]);
    first_logic_ = Logic(fields[2]);
    shift_ = std::stoi(fields[3]);
    width_ = std::stoi(fields[4]);
    // Shifting a 64-bit number by 64 or more is undefined. Width 64 may pass because Check builds
    // that mask without a shift.
    if (shift_ < 0 || shift_ > 63 || width_ < 0 || width_ > 64) throw std::out_of_range("Invalid bit field: " + text);
  } else if (kind_ == kChange) {
    require(2, "value change");
    first_logic_ = Logic(fields[1]);
  }
}

bool AlarmCondition::Check(double value, double old_value) const {
  if (std::isnan(value)) throw std::logic_error("NaN value could not be compared");
  switch (kind_) {
    case kSingle:
      return first_logic_.Check(first_threshold_, value);
    case kDouble:
      // The value stands right of the first operator and left of the second: 10, "<", 20, "<"
      // means 10 < value < 20, so 15 holds and 20 does not.
      return first_logic_.Check(first_threshold_, value) && second_logic_.Check(value, second_threshold_);
    case kBits: {
      const std::uint64_t mask = width_ == 64 ? UINT64_MAX : (std::uint64_t{1} << width_) - 1;
      // The shift binds tighter than the '&'. With shift 4 and width 3, the value 90 (binary
      // 1011010) gives 5, which is compared with `bits_`.
      return first_logic_.Check(static_cast<double>(bits_), static_cast<double>(BitsOf(value) >> shift_ & mask));
    }
    case kChange:
      if (std::isnan(old_value)) throw std::logic_error("Old value is required/is NaN. Could not compare.");
      return first_logic_.Check(old_value, value);
    default:
      return false;
  }
}

std::string AlarmCondition::Print(double value, double old_value) const {
  using std::to_string;
  std::string single = to_string(first_threshold_) + " " + first_logic_.Print() + " " + to_string(value);
  switch (kind_) {
    case kSingle:
      return single;
    case kDouble:
      return single + " " + second_logic_.Print() + " " + to_string(second_threshold_);
    case kBits:
      // The value is printed unshifted, with the field's range behind it. The end is exclusive:
      // shift 4 and width 3 print "[4:7]".
      return std::bitset<32>(bits_).to_string() + " " + first_logic_.Print() + " " +
             std::bitset<32>(BitsOf(value)).to_string() + "[" + to_string(shift_) + ":" + to_string(shift_ + width_) +
             "]";
    case kChange:
      return to_string(old_value) + first_logic_.Print() + " -> " + to_string(value);
    default:
      return "";
  }
}

}  // namespace quorin
