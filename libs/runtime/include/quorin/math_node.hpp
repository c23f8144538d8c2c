#pragma once

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "quorin/redis_record.hpp"

namespace quorin {

// The settings and the state of one signal's processing. It must stay at its address while the event loop runs.
struct NodeConfiguration {
  static constexpr double kNotSet = std::numeric_limits<double>::quiet_NaN();
  static constexpr int kAbsoluteDifference = 1;

  std::string expression;      // of the variable "value"; empty: none
  double low_limit = kNotSet;  // the limits count only when both are set
  double high_limit = kNotSet;
  double absolute_threshold = kNotSet;
  double integral_threshold = kNotSet;
  int integral_period = 0;                    // ms; without one there is no integral threshold
  int difference_type = kAbsoluteDifference;  // anything else: per cent
  int suppression_time = 0;                   // ms
  std::set<double> suppressed_values;

  std::shared_ptr<boost::asio::steady_timer> integral_timer;
  std::shared_ptr<boost::asio::steady_timer> suppression_timer;
  double integral_sum = 0;
  RedisRecord last_record;
  unsigned publications = 0;  // these two tell a queued timer that it has been overtaken
  unsigned unsuppressed_records = 0;

  std::string name;
  boost::asio::io_context* io_service = nullptr;
  std::function<void(const std::string& name, RedisRecord record, bool flag)> publish_callback;
};

// Applies formula, limits, suppression and deadbands to a signal's records. All nodes share one formula parser, so
// they must stay on one thread. `flag` is the caller's own; it is carried through to the publish callback.
class MathNode {
 public:
  MathNode();

  static void ProcessAndPublish(RedisRecord record, NodeConfiguration& node, bool flag);

  static void Calculate(RedisRecord& record, NodeConfiguration& node);
  static void GetLastValue(RedisRecord& record, NodeConfiguration& node);
  static void LimitValues(RedisRecord& record, NodeConfiguration& node);
  static void SuppressValues(RedisRecord& record, NodeConfiguration& node, bool flag);
  static void CheckThreshold(RedisRecord& record, NodeConfiguration& node, bool flag);
  static void PublishThreshold(NodeConfiguration& node, RedisRecord record, bool flag);
  static void StartTimer(NodeConfiguration& node, const RedisRecord& record, bool flag);

  static double GetDiff(const NodeConfiguration& node, double old_value, double new_value);
  static bool AbsoluteThresholdCheck(const NodeConfiguration& node, double difference);

  // The end of a suppression time: the held-back record goes on, unless the wait was cancelled.
  static void SuppressionCallback(const boost::system::error_code& error, RedisRecord record, NodeConfiguration& node,
                                  bool flag);
  // The end of an integral wait: the difference is added for each whole period since `start`.
  static void TimerCallback(const boost::system::error_code& error, std::chrono::steady_clock::time_point start,
                            double difference, NodeConfiguration& node, const RedisRecord& record, bool flag);

  // What formulas may use beyond the parser's own: "floor", and "&", "|", ">>", "<<" and "%", which bind loosest. The
  // bit operators work on both operands cut to 32-bit integers, and give NaN for what has no such form; "%" takes the
  // sign of its divisor, and a divisor of 0 gives NaN.
  static double Floor(double x);
  static double LogicalAndOperation(double a, double b);
  static double LogicalOrOperation(double a, double b);
  static double RightShiftOperation(double a, double b);
  static double LeftShiftOperation(double a, double b);
  static double LogicalModOperation(double a, double b);

 private:
  static void PrepareIntegralTimer(NodeConfiguration& node);
};

}  // namespace quorin
