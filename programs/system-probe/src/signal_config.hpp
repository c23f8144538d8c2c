#pragma once

#include "quorin/service/service_config.hpp"

namespace system_probe {

inline constexpr const char* kPrefix = "System-probe";

// The `job_todo` of a signal: "BOARD", or "NETSTAT|eth0".
struct JobToDo {
  enum Type { GPIO, BOARD, NETSTAT, LED, PROCESS, GSM, DATE };

  explicit JobToDo(const std::string& text);
  const char* str() const;

  Type job_type;
  std::string job_part;  // the interface of a NETSTAT job
};

struct SignalConfig {
  explicit SignalConfig(const quorin::service::Json& signal);

  // Whether records on the input topic switch a line.
  bool is_subscriber() const;
  std::string Describe() const;

  JobToDo job_todo;
  std::string input_topic;
  std::string output_topic;
  std::string tag_job_todo;
  std::string signal_alias;
  std::string trigger;
};

// A dim label and a bright value, for the console. The colour is the digit of an ANSI colour.
std::string Labelled(char colour, const std::string& label, const std::string& value);

}  // namespace system_probe
