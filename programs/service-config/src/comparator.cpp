/*
 * Turns a text such as "value>=12.5" into a function pointer, a constant and the side on which the
 * value stands, so that a later compare is one call without parsing. The constructor cuts the text
 * down step by step: spaces go first, then the word, then the operator, and what is left must
 * convert to a number.
 */
#include "quorin/service/comparator.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/erase.hpp>
#include <boost/lexical_cast.hpp>
#include <functional>

namespace quorin::service {
namespace {

template <typename Operation>
bool Apply(double a, double b) {
  return Operation()(a, b);
}

// In the order in which they are looked for: the two-character ones contain the others.
constexpr std::pair<const char*, bool (*)(double, double)> kOperators[] = {
    {"==", Apply<std::equal_to<>>},   {"!=", Apply<std::not_equal_to<>>}, {">=", Apply<std::greater_equal<>>},
    {"<=", Apply<std::less_equal<>>}, {">", Apply<std::greater<>>},       {"<", Apply<std::less<>>},
};

}  // namespace

Comparator::Comparator(std::string expression) {
  std::erase(expression, ' ');
  boost::to_lower(expression);
  const std::size_t place = expression.find("value");
  if (place == std::string::npos) throw std::runtime_error("Field 'value' not found");
  // Any place but the first means the right side: "5<value" has it at 2, so compare(7) asks
  // whether 5 < 7.
  value_on_left_ = place == 0;
  boost::erase_all(expression, "value");

  for (const auto& [text, operation] : kOperators) {
    if (expression.find(text) == std::string::npos) continue;
    operation_ = operation;
    boost::erase_all(expression, text);
    if (boost::conversion::try_lexical_convert(expression, constant_)) return;
    throw std::runtime_error("Failed to convert to double");
  }
  throw std::runtime_error("No valid comparison operator found.");
}

}  // namespace quorin::service
