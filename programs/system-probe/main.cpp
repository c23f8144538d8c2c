/*
 * Starts the system probe: passes the daemon framework a description and a factory that builds the
 * probe from its configuration file.
 */
#include "system_probe.hpp"

int main(int argc, char** argv) {
  using quorin::daemon::Greeting;
  const auto program = quorin::service::Describe(
      {"system-probe", "System-Probe", "1.0.2", system_probe::kPrefix, {Greeting::kBanner, Greeting::kVersion}});
  return quorin::daemon::Main(program, argc, argv, [](auto& io, const auto& config) {
    return std::make_unique<system_probe::SystemProbe>(quorin::service::ReadConfig(config), io);
  });
}
