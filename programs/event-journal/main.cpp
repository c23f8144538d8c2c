#include "event_journal.hpp"

int main(int argc, char** argv) {
  using quorin::daemon::Greeting;
  const auto program = quorin::service::Describe(
      {"event-journal", "EventJournal", "1.1.0", event_journal::kPrefix, {Greeting::kVersion, Greeting::kBanner}});
  return quorin::daemon::Main(program, argc, argv, [](auto& io, const auto& config) {
    return std::make_unique<event_journal::EventJournal>(quorin::service::ReadConfig(config), io);
  });
}
