#include "quorin/dnp3-common/runner.hpp"

#include <algorithm>

#include "channel_config.hpp"
#include "quorin/dnp3-common/logging.hpp"

namespace quorinDNP3 {
namespace {

namespace daemon = quorin::daemon;
namespace log = quorin::log;

daemon::Description Describe(const Program& program) {
  const std::string failure = std::string(program.run_failure_lead) + "{error}";
  return {
      .name = program.name,
      .version = "2.3.5",
      .log_prefix = kPrefix,
      .error_lead = "Config error: ",
      .config_help = "Config file path",
      .default_config = "",
      .missing_config = daemon::MissingConfig::kPrintNotice,
      // The first three show nothing below debug level 7, so their prefixes are left to PrepareLog.
      .log_switches = {{"app,a", "show application layer data"},
                       {"link,l", "show link layer data"},
                       {"transport,t", "show transport layer data"},
                       {"redis,e", "show redis messages", {"REDIS"}}},
      .ini_keys = {{"tls_path", std::string("/etc/dividor/")}},
      .verbose_from = log::kInfo,
      .log_lines = {.on_signal = {log::kNotice, "Terminating... code: {signal}"},
                    .start_failed = {log::kError, failure},
                    .loop_failed = {log::kError, failure},
                    .exit = {log::kInfo, "Exiting with code: {code}"}},
  };
}

class Runner : public daemon::Service {
 public:
  Runner(const Program& program, boost::asio::io_context& io, const daemon::Config& config) {
    const Environment environment{program, io, PrepareLog(config), config.Get<std::string>("tls_path")};
    const Json root = daemon::ReadJsonFile(config.Get<std::string>("config"));
    const std::string key = daemon::FirstKey(root, {program.links_key, program.other_links_key});
    bool meant_to_run = false;
    for (const auto& link : daemon::ChildOrEmpty(root, key)) {
      meant_to_run = meant_to_run || link.second.get("enable", false);
      try {
        auto channel = std::make_unique<ChannelConfig>(link.second, environment);
        if (channel->enabled()) channels_.push_back(std::move(channel));
      } catch (const std::exception& error) {
        QLOG_ERROR(kPrefix) << program.link_failure_lead << error.what();
      }
    }
    // A configuration that enables no link asks for an idle program. One whose links were all left out has failed,
    // and running on would hide that from whoever started it.
    if (meant_to_run &&
        std::none_of(channels_.begin(), channels_.end(), [](const auto& one) { return one->has_stations(); })) {
      throw std::runtime_error("No station to run: every enabled link was left out or has none");
    }
  }

  void Launch() override {
    for (const auto& channel : channels_) channel->EnableStations();
  }

  void Stop() override {
    for (const auto& channel : channels_) channel->DisableStations();
  }

 private:
  std::vector<std::unique_ptr<ChannelConfig>> channels_;
};

}  // namespace

int Main(const Program& program, int argc, const char* const* argv) {
  return daemon::Main(Describe(program), argc, argv, [&program](auto& io, const auto& config) {
    return std::make_unique<Runner>(program, io, config);
  });
}

}  // namespace quorinDNP3
