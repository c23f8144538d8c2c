// The smallest daemon. Its configuration says where it is to fail.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "quorin/daemon/daemon.hpp"
#include "quorin/daemon/json.hpp"

namespace quorin {
namespace {

// The exit codes differ from each other and from the 3 that Start throws, so the exit status tells
// which failure ended the program.
const daemon::Description kProgram{
    .name = "sample-daemon",
    .version = "1.2.3",
    .syslog_ident = "sample",
    .log_prefix = "SAMPLE",
    .log_switches = {{"frame,f", "show frame data", {"FRAME"}}},
    .ini_keys = {{"tls_path", std::string("/etc/tls/")}},
    .verbose_prefixes = {"SAMPLE"},
    .log_lines = {.on_signal = {log::kNotice, "Exiting with signal: {signal_name}"},
                  .loop_failed = {log::kError, "Runtime error: {error}"}},
    .exit_codes = {.start_failed = 4, .loop_failed = 5},
};

// The JSON file named by "config" may hold fail_in: "start", "loop" or "stop" picks the method or
// moment that throws, and any other value lets the daemon run.
class Sample : public daemon::Service {
 public:
  Sample(boost::asio::io_context& io, const daemon::Config& config)
      : io_(io), fail_in_(daemon::ReadJsonFile(config.Get<std::string>("config")).get("fail_in", "")) {
    QLOG_WARN("SAMPLE") << "tls_path " << config.Get<std::string>("tls_path");
    // FRAME is the prefix that the frame switch above names, so this line shows whether the switch
    // took effect.
    QLOG_WARN("FRAME") << "a frame";
  }

  void Start() override {
    if (fail_in_ == "start") throw daemon::StartError("cannot start", 3);
    // Posted rather than thrown, so the exception leaves a handler run by the io_context, not
    // Start.
    if (fail_in_ == "loop") boost::asio::post(io_, [] { throw std::runtime_error("handler failed"); });
  }

  void Stop() override {
    // Logged before the throw, so the log shows that Stop was reached even when it fails.
    QLOG_WARN("SAMPLE") << "stopped";
    if (fail_in_ == "stop") throw std::runtime_error("cannot stop");
  }

 private:
  boost::asio::io_context& io_;
  std::string fail_in_;
};

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) {
  return quorin::daemon::Main(quorin::kProgram, argc, argv, [](auto& io, const auto& config) {
    return std::make_unique<quorin::Sample>(io, config);
  });
}
