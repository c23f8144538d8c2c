#include "signal_config.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include "quorin/service/comparator.hpp"

namespace system_probe {
namespace {

constexpr const char* kJobNames[] = {"GPIO", "BOARD", "NETSTAT", "LED", "PROCESS", "GSM", "DATE"};

}  // namespace

JobToDo::JobToDo(const std::string& text) {
  for (const Type type : {GPIO, BOARD, LED, PROCESS, GSM, DATE}) {
    job_type = type;
    if (boost::iequals(text, str())) return;
  }
  job_type = NETSTAT;
  if (!boost::contains(text, str()) || std::count(text.begin(), text.end(), '|') != 1) {
    throw std::runtime_error("Unknown job_todo: " + text);
  }
  job_part = text.substr(text.find('|') + 1);
}

const char* JobToDo::str() const { return kJobNames[job_type]; }

SignalConfig::SignalConfig(const quorin::service::Json& signal)
    : job_todo(signal.get<std::string>("job_todo")),
      input_topic(signal.get<std::string>("input_topic")),
      output_topic(signal.get<std::string>("output_topic")),
      tag_job_todo(signal.get<std::string>("tag_job_todo")),
      signal_alias(signal.get<std::string>("signal_alias")),
      trigger(signal.get<std::string>("trigger", quorin::service::kDefaultTrigger)) {}

bool SignalConfig::is_subscriber() const {
  if (job_todo.job_type == JobToDo::GPIO) return !boost::iequals(tag_job_todo, "DIGITAL-INPUT");
  return job_todo.job_type == JobToDo::LED;
}

std::string SignalConfig::Describe() const {
  const std::string tag = job_todo.job_part.empty() ? tag_job_todo : tag_job_todo + "|" + job_todo.job_part;
  return Labelled('4', "sig: ", signal_alias) + Labelled('2', " job_todo: ", job_todo.str()) +
         Labelled('2', " tag_job_todo: ", tag) + (is_subscriber() ? Labelled('2', " trigger: ", trigger) : "");
}

std::string Labelled(char colour, const std::string& label, const std::string& value) {
  const std::string code = std::string("3") + colour + "m";
  return "\033[2;" + code + label + "\033[0m\033[1;" + code + value + "\033[0m";
}

}  // namespace system_probe
