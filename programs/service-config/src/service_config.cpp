/*
 * Supplies the steps that the services share from start to stop: the daemon description made from
 * an identity, the reading of the configuration, the parsing of messages and the final draining of
 * a subscriber.
 */
#include "quorin/service/service_config.hpp"

#include <boost/asio/io_context.hpp>

namespace quorin::service {

daemon::Description Describe(const Identity& identity) {
  // One line, and below one exit code, serves both a failed start and a failed loop, so the two
  // look alike from outside.
  const daemon::LogLine failure{log::kAlert, "Not starting: {error}"};
  return {
      .name = identity.name,
      .version = identity.version,
      .display_name = identity.display_name,
      .log_prefix = identity.log_prefix,
      .error_lead = "Config error: ",
      .config_help = "Config file path",
      .default_config = "",
      .missing_config = daemon::MissingConfig::kPrintNotice,
      .log_switches = {{"redis,e", "show redis messages", {"REDIS"}}},
      .ready_file = daemon::ReadyFile::kNone,
      .greeting = identity.greeting,
      .verbose_prefixes = {identity.log_prefix},
      .log_lines = {.on_signal = {log::kInfo, "Exiting..."},
                    .start_failed = failure,
                    .loop_failed = failure,
                    .exit = {}},
      .exit_codes = {.start_failed = 1, .loop_failed = 1, .on_signal = 0},
  };
}

Json ReadConfig(const daemon::Config& config) { return daemon::ReadJsonFile(config.Get<std::string>("config")); }

std::optional<RedisRecord> ParseOrWarn(const char* log_prefix, const std::string& channel, const std::string& message) {
  std::optional<RedisRecord> record = RedisRecord::TryParse(message);
  if (!record) QLOG_WARN(log_prefix) << "Ignoring a message that is not a record on " << channel;
  return record;
}

void UnsubscribeAndDeliver(redis::Client& subscriber, boost::asio::io_context& io) {
  // Redis confirms only after it has sent the messages that it still holds for us.
  for (const std::string& channel : subscriber.Subscriptions()) {
    // Asked anew for each channel, because the connection can be lost during the loop; the
    // remaining channels are then skipped.
    if (subscriber.connected()) subscriber.Unsubscribe(channel);
  }
  // Runs the handlers that are ready and returns without waiting for more, so a quiet connection
  // does not hold up the stop.
  io.poll();
}

}  // namespace quorin::service
