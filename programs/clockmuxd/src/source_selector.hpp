#pragma once

#include "config.hpp"

namespace clockmuxd {

// Knows which source is active. It moves down when a check fails, and up only when a better source sets the clock.
class SourceSelector {
 public:
  explicit SourceSelector(const Config& config);

  const Source& active() const { return priority_list_[active_]; }

  // The source of that number, if it may set the clock now.
  const Source* Accept(int number) const;

  // A source that is not in the priority list never becomes active.
  void Activate(const Source& source);

  void FallBack();

 private:
  void Select(std::size_t index);

  Config config_;
  std::vector<Source> priority_list_;  // never empty
  std::size_t active_ = 0;
};

}  // namespace clockmuxd
