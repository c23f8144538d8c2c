#pragma once

#include <memory>

#include "quorin/redis/client.hpp"
#include "signal_config.hpp"

namespace system_probe {

// One signal's work: read a number at every scan and, for an output, switch it.
class Job {
 public:
  explicit Job(SignalConfig config) : config_(std::move(config)) {}
  virtual ~Job() = default;

  const SignalConfig& config() const { return config_; }

  // Announces the present value; it is not stored in a list. Throws when the value cannot be had.
  void publish_job(quorin::redis::Client& publisher);

  // Handles a message of the input topic.
  virtual void subscribe_job(const std::string& message);

 private:
  virtual double Read() = 0;

  SignalConfig config_;
};

// These throw std::runtime_error for a configuration that they cannot serve.
std::unique_ptr<Job> MakeJob(const SignalConfig& config);
std::unique_ptr<Job> MakeSysClassJob(const SignalConfig& config);

// The first line of a file, and the number that it begins with.
std::string ReadLine(const std::string& path);
double ReadNumber(const std::string& path);

}  // namespace system_probe
