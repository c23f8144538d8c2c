#pragma once

#include <deque>

#include "quorin/dnp3/database.hpp"

namespace quorin::dnp3 {

struct ReadResult {
  Iin faults = 0;
  std::deque<ResponsePart> parts;  // never empty
};

// The whole answer at once, so that its fragments show one moment however long the master takes to confirm them.
ReadResult Read(const Database& database, const Apdu& request, std::size_t room);

// As many of the oldest events of these classes as fit.
ResponsePart OldestEvents(const Database& database, Classes classes, std::size_t room);

}  // namespace quorin::dnp3
