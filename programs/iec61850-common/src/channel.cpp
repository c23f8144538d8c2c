#include "quorin/iec61850-common/channel.hpp"

#include "quorin/daemon/stop_each.hpp"

namespace Iec61850 {

void Iec61850Manager::Launch() {
  for (const auto& channel : channels_) channel->Start();
}

void Iec61850Manager::Stop() { quorin::daemon::StopEach(channels_, &IChannel::Stop, kLinkLog); }

quorin::daemon::Description DescribeProgram(const std::string& name, const std::string& log_prefix) {
  namespace log = quorin::log;
  return {
      .name = name,
      .version = kVersion,
      .syslog_ident = name,
      .log_prefix = log_prefix,
      .caption = "Usage: " + name + " [options] -c filepath",
      .config_listed_first = true,
      .ini_keys = {{"tls_path", std::string("/etc/dividor/")}},
      .verbose_prefixes = {log_prefix, kLinkLog},
      .stop_signals = {SIGINT, SIGTERM, SIGQUIT},
      .log_lines = {.on_signal = {log::kNotice, "Exiting with signal: {signal_name}"},
                    .exit = {log::kNotice, "Terminating..."},
                    .exit_after_start_error = quorin::daemon::LogLine{log::kError, "Exiting with code {code}"}},
  };
}

}  // namespace Iec61850
