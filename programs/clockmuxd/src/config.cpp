#include "config.hpp"

#include <algorithm>
#include <charconv>

#include "debug.hpp"
#include "quorin/uci.hpp"

namespace clockmuxd {
namespace {

using Section = quorin::Uci::Section;

constexpr int kLowestPriority = 4;

bool Enabled(const Section& section) {
  const auto option = section.options.find("enable");
  return option != section.options.end() && option->second == "1";
}

// Digits only; none at all count as 0.
std::optional<int> Number(const Section& section, const char* key) {
  const auto option = section.options.find(key);
  if (option == section.options.end()) return std::nullopt;
  const std::string& text = option->second;
  if (text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc::result_out_of_range) {
    return std::nullopt;
  }
  return value;
}

bool ReadService(const Section& section, Config& config) {
  if (!Enabled(section)) {
    Debug("Service is disabled in config file\n");
    return false;
  }
  const auto timeout = Number(section, "timeout");
  if (!timeout) {
    Debug("Failed to initialize service. Invalid timeout in config\n");
    return false;
  }
  config.sync_timeout = *timeout;
  Debug("Synchronisation timeout: %d seconds\n", *timeout);
  return true;
}

bool ReadSource(const Section& section, Source& source) {
  source.enabled = Enabled(section);
  const auto priority = Number(section, "priority");
  if (!priority) {
    Debug("Failed to initialize %s time source. Invalid priority in config", source.name);
    return false;
  }
  source.priority = *priority;
  if (source.enabled) Debug("Time source %s successfully initialized. Priority: %d\n", source.name, *priority);
  return true;
}

}  // namespace

std::vector<Source> Config::PriorityList() const {
  std::vector<Source> list;
  for (int priority = 1; priority <= kLowestPriority; ++priority) {
    const auto first = std::find_if(sync_sources.begin(), sync_sources.end(), [&](const Source& source) {
      return source.enabled && source.priority == priority;
    });
    if (first != sync_sources.end()) list.push_back(*first);
  }
  return list;
}

std::optional<Config> ReadConfig(const std::string& path) {
  quorin::Uci uci(quorin::Uci::Syntax::kStrict);
  if (!uci.load(path)) {
    Debug("Failed to load uci configuration file\n");
    return std::nullopt;
  }

  Config config;
  bool service_found = false;
  for (const Section& section : uci.getSections()) {
    if (section.type == "timesync") {
      if (!ReadService(section, config)) return std::nullopt;
      service_found = true;
    }
    for (Source& source : config.sync_sources) {
      if (section.type == source.section_type && !ReadSource(section, source)) return std::nullopt;
    }
  }

  // Without its own section the service has not been switched on, and there is no period to supervise.
  if (!service_found) {
    Debug("Service is disabled in config file\n");
    return std::nullopt;
  }
  if (std::none_of(config.sync_sources.begin(), config.sync_sources.end(), [](const Source& s) { return s.enabled; })) {
    Debug("No enabled time sources found!\n");
    return std::nullopt;
  }
  if (config.PriorityList().empty()) {
    Debug("No enabled time source has a priority from 1 to %d\n", kLowestPriority);
    return std::nullopt;
  }
  return config;
}

}  // namespace clockmuxd
