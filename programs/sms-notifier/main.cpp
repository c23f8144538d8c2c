/*
 * Starts the SMS notifier: passes the daemon framework a description and a factory that reads the
 * configuration and builds the service.
 */
#include "sms_notifier.hpp"

int main(int argc, char** argv) {
  using quorin::daemon::Greeting;
  const auto program =
      quorin::service::Describe({"sms-notifier", "SMS-notifier", "1.0.1", sms_notifier::kPrefix, {Greeting::kBanner}});
  return quorin::daemon::Main(program, argc, argv, [](auto& io, const auto& config) {
    return std::make_unique<sms_notifier::SMSNotifier>(quorin::service::ReadConfig(config), io);
  });
}
