/*
 * Publishes a job's reading as a record with the present time, and holds the file reading that
 * jobs share. The reading comes first, so when it throws nothing is published.
 */
#include "job.hpp"

#include "quorin/board/files.hpp"
#include "quorin/record_conventions.hpp"

namespace system_probe {

void Job::publish_job(quorin::redis::Client& publisher) {
  const double value = Read();
  QLOG_DEBUG(kPrefix) << "Publishing value: " << value;
  publisher.Publish(config_.output_topic, quorin::RedisRecord{value, quorin::NowMs()}.Str());
}

void Job::subscribe_job(const std::string&) {
  QLOG_WARN(kPrefix) << "Job " << config_.job_todo.str() << " is unsubscribable";
}

std::string ReadLine(const std::string& path) {
  const std::optional<std::string> line = quorin::board::ReadFirstLine(path);
  if (!line) throw std::runtime_error("Cannot open file: " + path);
  QLOG_DEBUG(kPrefix) << "Reading file " << path << " val: " << *line;
  return *line;
}

double ReadNumber(const std::string& path) {
  const std::string line = ReadLine(path);
  try {
    return std::stod(line);
  } catch (const std::logic_error&) {
    // Both exceptions of stod, for text without a number and for a number out of range, derive
    // from std::logic_error and end up here.
    throw std::runtime_error("Invalid value in " + path + ": " + line + ". Cannot convert to double");
  }
}

}  // namespace system_probe
