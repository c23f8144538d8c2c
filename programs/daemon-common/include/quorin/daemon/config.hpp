#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "quorin/daemon/description.hpp"

namespace quorin::daemon {

// A daemon's options, from its command line and from /etc/<name>.conf.
class Config {
 public:
  explicit Config(const Description& program) : program_(program) {}

  // Reads both sources. Returns an exit status when the program is to end here, having printed the help, the version
  // or the fault on standard output.
  std::optional<int> Handle(int argc, const char* const* argv);

  // T is bool, int or std::string.
  template <typename T>
  T Get(const std::string& name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) throw std::runtime_error("Could not find configuration variable: " + name);
    if (const T* value = std::get_if<T>(&found->second)) return *value;
    throw std::runtime_error("Failed to get variable: " + name);
  }

  // Whether the option was given or has a default.
  bool FlagEnabled(const std::string& name) const { return values_.contains(name); }

  void VersionPrint() const;
  void WelcomeScreenPrint() const;

 private:
  const Description& program_;
  std::map<std::string, Value> values_;
};

}  // namespace quorin::daemon
