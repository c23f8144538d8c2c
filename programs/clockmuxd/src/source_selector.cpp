#include "source_selector.hpp"

#include <syslog.h>

#include "debug.hpp"

namespace clockmuxd {

SourceSelector::SourceSelector(const Config& config) : config_(config), priority_list_(config.PriorityList()) {
  Select(0);
}

const Source* SourceSelector::Accept(int number) const {
  if (number < 0 || number >= std::ssize(config_.sync_sources)) {
    Debug("Source with number %d is invalid\n", number);
    return nullptr;
  }
  const Source& source = config_.sync_sources[number];
  return source.enabled && source.priority <= active().priority ? &source : nullptr;
}

void SourceSelector::Activate(const Source& source) {
  for (std::size_t i = 0; i < priority_list_.size(); ++i) {
    if (priority_list_[i].number == source.number) Select(i);
  }
}

void SourceSelector::FallBack() {
  if (active_ + 1 == priority_list_.size()) return;
  Select(active_ + 1);
  Debug("Priority was incremented to %d. Source: %s\n", active().priority, active().name);
}

void SourceSelector::Select(std::size_t index) {
  active_ = index;
  syslog(LOG_INFO, "Selected active source: %s. Priority: %d\n", active().name, active().priority);
}

}  // namespace clockmuxd
