/*
 * Takes a record through an optional formula, a fallback value and limits, then decides whether
 * and when it is published. ProcessAndPublish runs these steps in order and ends in
 * CheckThreshold, either at once or after a suppression wait. From there a record is published,
 * dropped, or held on a timer until its deviation over time adds up to the integral threshold. All
 * state lies in the NodeConfiguration, and the handlers hold a reference to it, so it must outlive
 * pending waits. Nothing here locks, so calls for a node and its handlers must not overlap.
 */
#include "quorin/math_node.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cmath>

#include "formula_library.hpp"
#include "quorin/log/log.hpp"

namespace quorin {
namespace {

using Clock = std::chrono::steady_clock;
using Flag = RedisRecord::Flag;
using std::chrono::milliseconds;

constexpr const char* kPrefix = "SERVICE_MATH";

// A mark in this library's own code, which no program can take the address of: where it lies is where the library is.
void HereInThisLibrary() {}

// Applies an operation to both operands as 32-bit integers. What has no such form gives NaN.
template <typename Operation>
double OnIntegers(double a, double b, Operation operation) {
  // Written as a negated "less than" so that a NaN operand, which fails any comparison, also ends
  // here. The bound keeps the conversion to 64 bits defined.
  if (!(std::abs(a) < 0x1p63 && std::abs(b) < 0x1p63)) return NodeConfiguration::kNotSet;
  // Going through 64 bits makes large values wrap instead of overflowing: 4294967297 becomes 1.
  const auto truncated = [](double x) { return static_cast<std::int32_t>(static_cast<std::int64_t>(x)); };
  return operation(truncated(a), truncated(b));
}

// The parser, from the formula library. It is loaded on the first formula evaluated, as most programs have none, and
// never unloaded. What fails to load fails every formula with the reason.
class Formulas {
 public:
  static Formulas& Get() {
    static Formulas formulas;
    return formulas;
  }

  Formulas(const Formulas&) = delete;
  Formulas& operator=(const Formulas&) = delete;
  ~Formulas() {
    // A formula exists only once all three functions were found, so destroy_ is set here.
    if (formula_) destroy_(formula_);
  }

  // Null with the result in `result`, or why the formula gave none.
  const char* Evaluate(const std::string& expression, double value, double& result) {
    // The text belongs to the single static instance, so the pointer stays valid after the return.
    if (!formula_) return error_.c_str();
    return evaluate_(formula_, expression.data(), expression.size(), value, &result);
  }

 private:
  // Each failure leaves formula_ null and a reason in error_, which Evaluate then returns for
  // every formula. There is no second try.
  Formulas() {
    void* library = Open();
    if (!library) {
      error_ = std::string("formulas cannot be evaluated: ") + dlerror();
      return;
    }
    // Taking the pointer types from the declared functions keeps these casts in step with the
    // header.
    const auto create = reinterpret_cast<decltype(&quorin_formula_create)>(dlsym(library, "quorin_formula_create"));
    evaluate_ = reinterpret_cast<decltype(evaluate_)>(dlsym(library, "quorin_formula_evaluate"));
    destroy_ = reinterpret_cast<decltype(destroy_)>(dlsym(library, "quorin_formula_destroy"));
    if (!create || !evaluate_ || !destroy_) {
      error_ = "formulas cannot be evaluated: " QUORIN_FORMULA_LIBRARY " lacks its functions";
      return;
    }
    // The operators are matched by position, so this order must follow the members of
    // QuorinFormulaOperators.
    const QuorinFormulaOperators operators{MathNode::Floor,
                                           MathNode::LogicalAndOperation,
                                           MathNode::LogicalOrOperation,
                                           MathNode::RightShiftOperation,
                                           MathNode::LeftShiftOperation,
                                           MathNode::LogicalModOperation};
    formula_ = create(&operators);
    if (!formula_) error_ = "formulas cannot be evaluated: the parser could not be made";
  }

  // The formula library lies beside this one. A loader that stands in for dlopen (a sanitizer's) would search its own
  // paths rather than ours, so the first try names the file; the second leaves the search to the system.
  static void* Open() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&HereInThisLibrary), &self) != 0 && self.dli_fname != nullptr) {
      std::string path = self.dli_fname;
      // Keeps the directory with its slash: "/opt/lib/libx.so" becomes "/opt/lib/". Without a
      // slash, npos + 1 wraps to 0, the path becomes empty and the first try is skipped.
      path.erase(path.find_last_of('/') + 1);
      if (!path.empty()) {
        // RTLD_NOW makes unresolved symbols fail here rather than during an evaluation, and
        // RTLD_LOCAL keeps the library's symbols out of later lookups.
        if (void* library = dlopen((path + QUORIN_FORMULA_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
      }
    }
    // When this fails too, the constructor's dlerror() reports this last attempt.
    return dlopen(QUORIN_FORMULA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  }

  QuorinFormula* formula_ = nullptr;
  decltype(&quorin_formula_evaluate) evaluate_ = nullptr;
  decltype(&quorin_formula_destroy) destroy_ = nullptr;
  std::string error_;
};

// The positive period also protects the division by integral_period in TimerCallback.
bool HasIntegralThreshold(const NodeConfiguration& node) {
  return !std::isnan(node.integral_threshold) && node.integral_period > 0;
}

void LogAttributes(const char* title, const RedisRecord& record) {
  // Leaves before the text is built, which would be wasted work when the prefix is not logged.
  if (!log::PrefixAllowed(kPrefix)) return;
  std::string text = title;
  for (const auto& [key, value] : record.attributes) text += " " + key + " : " + value + " ";
  QLOG_DEBUG(kPrefix) << text;
}

}  // namespace

double MathNode::Floor(double x) { return std::floor(x); }
double MathNode::LogicalAndOperation(double a, double b) { return OnIntegers(a, b, std::bit_and<>()); }
double MathNode::LogicalOrOperation(double a, double b) { return OnIntegers(a, b, std::bit_or<>()); }
// A floored modulo on doubles, without truncation to integers. The result takes the sign of the
// divisor: -7 and 3 give -7 - 3 * -3 = 2. A divisor of 0 gives NaN.
double MathNode::LogicalModOperation(double a, double b) { return a - b * std::floor(a / b); }

double MathNode::RightShiftOperation(double a, double b) {
  // The mask keeps the count within 0 to 31, as a shift by 32 or more is undefined: 33 shifts by
  // 1. The sign is kept, so -8 shifted by 1 gives -4.
  return OnIntegers(a, b, [](std::int32_t x, std::int32_t count) { return x >> (count & 31); });
}

double MathNode::LeftShiftOperation(double a, double b) {
  return OnIntegers(a, b, [](std::int32_t x, std::int32_t count) { return x << (count & 31); });
}

MathNode::MathNode() = default;

// The record is a copy, so the steps may change it freely. Limits come after the formula and the
// fallback so that they apply to the final value, and they need both ends set: a single limit has
// no effect.
void MathNode::ProcessAndPublish(RedisRecord record, NodeConfiguration& node, bool flag) {
  if (!node.expression.empty() && !std::isnan(record.value)) Calculate(record, node);
  GetLastValue(record, node);
  if (!std::isnan(node.high_limit) && !std::isnan(node.low_limit)) LimitValues(record, node);
  SuppressValues(record, node, flag);
}

void MathNode::Calculate(RedisRecord& record, NodeConfiguration& node) {
  const double value = record.value;
  double result = 0;
  // On failure the record keeps its input value and is marked nt; a formula that works but yields
  // NaN is marked iv instead.
  if (const char* error = Formulas::Get().Evaluate(node.expression, value, result)) {
    QLOG_ERROR(kPrefix) << "Evaluation failed: " << error;
    QLOG_DEBUG(kPrefix) << "Math expression: " << node.expression << " on value: " << record.value;
    record.Set(Flag::nt);
  } else {
    record.value = result;
    if (std::isnan(record.value)) record.Set(Flag::iv);
  }
  QLOG_DEBUG(kPrefix) << "Signal: " << node.name;
  QLOG_DEBUG(kPrefix) << "Value: " << value;
  QLOG_DEBUG(kPrefix) << node.expression << " = " << record.value;
}

void MathNode::GetLastValue(RedisRecord& record, NodeConfiguration& node) {
  // Only a record that is marked nt and has no value is filled in. It keeps its nt flag, so
  // readers can tell that the value is an old one.
  if (!record.Exists(Flag::nt) || !std::isnan(record.value)) return;
  if (node.last_record.Exists(Flag::nt) || std::isnan(node.last_record.value)) return;
  record.value = node.last_record.value;
  QLOG_DEBUG(kPrefix) << "Restoring last known value: " << record.value;
}

// With limits 0 and 100, 120 becomes 100 with ov and -5 becomes 0 with iv. A value equal to a
// limit is not flagged, and NaN passes unchanged because both comparisons fail.
void MathNode::LimitValues(RedisRecord& record, NodeConfiguration& node) {
  if (record.value > node.high_limit) {
    QLOG_DEBUG(kPrefix) << "Value too high, setting to " << node.high_limit << " and adding OV flag";
    record.value = node.high_limit;
    record.Set(Flag::ov);
  } else if (record.value < node.low_limit) {
    QLOG_DEBUG(kPrefix) << "Value too low, setting to " << node.low_limit << " and adding IV flag";
    record.value = node.low_limit;
    record.Set(Flag::iv);
  }
}

void MathNode::SuppressValues(RedisRecord& record, NodeConfiguration& node, bool flag) {
  if (node.suppression_time == 0) return CheckThreshold(record, node, flag);

  auto& timer = node.suppression_timer;
  if (!timer) timer = std::make_shared<boost::asio::steady_timer>(*node.io_service);
  // A count above 0 means that an earlier suppressed record was still waiting; the new record
  // takes its place and the expiry stays. With 500 ms, values at 0 and 200 ms lead to one check at
  // 500 ms, with the second record.
  const bool was_waiting = timer->cancel() > 0;
  // A NaN compares unordered, so the set would claim to hold it.
  if (std::isnan(record.value) || !node.suppressed_values.contains(record.value)) {
    // Makes any suppression handler already queued see a different count and do nothing.
    ++node.unsuppressed_records;
    return CheckThreshold(record, node, flag);
  }

  // The time counts from the first of a run of suppressed values.
  if (!was_waiting) timer->expires_after(milliseconds(node.suppression_time));
  QLOG_DEBUG(kPrefix) << "Value suppressed for "
                      << std::chrono::duration_cast<milliseconds>(timer->expiry() - Clock::now()).count() << "ms";
  timer->async_wait([&node, record, flag, seen = node.unsuppressed_records](const auto& error) {
    // An expiry that was already queued when another value came could not be cancelled.
    if (seen == node.unsuppressed_records) SuppressionCallback(error, record, node, flag);
  });
}

void MathNode::SuppressionCallback(const boost::system::error_code& error, RedisRecord record, NodeConfiguration& node,
                                   bool flag) {
  // A cancelled wait arrives with an error and is dropped. A record that sat out its time must
  // still pass the thresholds.
  if (!error) CheckThreshold(record, node, flag);
}

// The checks run from the cheapest reason to publish to the slowest. Without thresholds everything
// is published, and changed attributes are published whatever the value.
void MathNode::CheckThreshold(RedisRecord& record, NodeConfiguration& node, bool flag) {
  if (std::isnan(node.absolute_threshold) && !HasIntegralThreshold(node)) {
    QLOG_DEBUG(kPrefix) << "Thresholds not enabled for this tag";
    return PublishThreshold(node, record, flag);
  }
  if (record.attributes != node.last_record.attributes) {
    QLOG_DEBUG(kPrefix) << "Attributes have changed, updating";
    LogAttributes("Old Attributes: ", node.last_record);
    LogAttributes("New Attributes: ", record);
    return PublishThreshold(node, record, flag);
  }
  // Must come before the difference is taken: a NaN difference fails every comparison, so the
  // change would never be published.
  if (std::isnan(node.last_record.value) || std::isnan(record.value)) {
    QLOG_DEBUG(kPrefix) << "Value was or became NaN, updating";
    return PublishThreshold(node, record, flag);
  }

  const double difference = GetDiff(node, node.last_record.value, record.value);
  QLOG_DEBUG(kPrefix) << "Value difference: " << difference
                      << (node.difference_type == NodeConfiguration::kAbsoluteDifference ? "" : "%");
  if (AbsoluteThresholdCheck(node, difference)) {
    QLOG_DEBUG(kPrefix) << "Absolute threshold of " << node.absolute_threshold << " reached, updating";
    return PublishThreshold(node, record, flag);
  }
  // The record is dropped here, but last_record stays, so a slow drift is still measured from the
  // last published value.
  if (!HasIntegralThreshold(node)) return;

  PrepareIntegralTimer(node);
  // Posting lets a timer handler that is already queued add its ticks to integral_sum before
  // StartTimer reads it.
  boost::asio::post(*node.io_service, [&node, record, flag, seen = node.publications] {
    // Once a newer record is out, this one must not follow it.
    if (seen == node.publications) StartTimer(node, record, flag);
  });
}

void MathNode::PrepareIntegralTimer(NodeConfiguration& node) {
  auto& timer = node.integral_timer;
  if (!timer) node.integral_sum = 0;
  if (timer && timer->expiry() > Clock::now()) {
    timer->cancel();
  } else {
    // A wait that has run out keeps its own timer alive, and still counts.
    timer = std::make_shared<boost::asio::steady_timer>(*node.io_service);
  }
}

// Works out how long this difference must last to fill the rest of the threshold. With threshold
// 10, sum 4, difference 2 and period 1000, 6 remain, which takes 3 ticks or 3000 ms. A difference
// of -2 aims at -10 instead, so -14 remain and it takes 7 ticks.
void MathNode::StartTimer(NodeConfiguration& node, const RedisRecord& record, bool flag) {
  const double difference = GetDiff(node, node.last_record.value, record.value);
  // A value back at the last published one adds nothing, and its zero would otherwise be a divisor
  // below.
  if (difference == 0 || std::isnan(difference) || !HasIntegralThreshold(node)) return;
  const double remaining = std::copysign(node.integral_threshold, difference) - node.integral_sum;
  const double ticks = remaining / difference;
  QLOG_DEBUG(kPrefix) << "diff " << difference << ", remaining " << remaining << ", ticks " << ticks;
  if (!node.integral_timer) return;

  // An infinite difference still needs one tick to count, and a tiny one must not overflow the clock.
  constexpr double kLongestWaitMs = 1e12;
  const double wait = std::fmin(std::fmax(std::ceil(ticks), 1.0) * node.integral_period, kLongestWaitMs);
  QLOG_DEBUG(kPrefix) << "Integral threshold will trigger in " << static_cast<std::int64_t>(wait) << "ms";
  // The expiry and the elapsed time share this start, so a wait of 3000 ms cannot be measured as
  // 2999 and lose a tick.
  const Clock::time_point start = Clock::now();
  node.integral_timer->expires_at(start + milliseconds(static_cast<std::int64_t>(wait)));
  node.integral_timer->async_wait([&node, record, flag, start, difference, seen = node.publications,
                                   timer = node.integral_timer](const boost::system::error_code& error) {
    if (seen == node.publications) TimerCallback(error, start, difference, node, record, flag);
  });
}

void MathNode::TimerCallback(const boost::system::error_code& error, Clock::time_point start, double difference,
                             NodeConfiguration& node, const RedisRecord& record, bool flag) {
  if (error) return;
  const std::int64_t elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
  // Whole periods only, from the real time passed: 3050 ms with period 1000 counts 3 ticks, and a
  // late handler counts more.
  const std::int64_t ticks = elapsed / node.integral_period;
  node.integral_sum += static_cast<double>(ticks) * difference;
  QLOG_DEBUG(kPrefix) << "Timer end after " << elapsed << "ms (" << ticks
                      << " ticks). Current threshold: " << node.integral_sum;
  if (std::abs(node.integral_sum) >= node.integral_threshold) {
    QLOG_DEBUG(kPrefix) << "Integral threshold of " << node.integral_threshold << " reached, updating";
    PublishThreshold(node, record, flag);
  }
}

// The state is brought up to date before the callback runs, so a callback that leads back here
// finds the new last_record. Raising publications disarms the posted starts and queued timer
// handlers of older records.
void MathNode::PublishThreshold(NodeConfiguration& node, RedisRecord record, bool flag) {
  if (node.integral_timer) node.integral_timer->cancel();
  node.integral_sum = 0;
  node.last_record = record;
  ++node.publications;
  node.publish_callback(node.name, std::move(record), flag);
}

// The sign is kept for the integral sum. In percent, 50 to 45 gives -10. From 0, any other number
// gives an infinite difference, which reaches any absolute threshold, while 0 to 0 gives NaN,
// which reaches none.
double MathNode::GetDiff(const NodeConfiguration& node, double old_value, double new_value) {
  const double difference = new_value - old_value;
  return node.difference_type == NodeConfiguration::kAbsoluteDifference ? difference
                                                                        : difference / std::abs(old_value) * 100;
}

bool MathNode::AbsoluteThresholdCheck(const NodeConfiguration& node, double difference) {
  // An unset (NaN) threshold is never reached, while a threshold of 0 is reached even by an
  // unchanged value.
  return node.absolute_threshold <= std::abs(difference);
}

}  // namespace quorin
