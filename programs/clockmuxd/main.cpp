#include <syslog.h>

#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "debug.hpp"
#include "service.hpp"

namespace {

using clockmuxd::Debug;

// The exit code, if the option ends the program.
std::optional<int> HandleOption(const char* program, std::string_view option) {
  if (option == "-d") {
    clockmuxd::EnableDebug();
    return std::nullopt;
  }
  if (option == "-h") {
    std::printf(
        "Usage: %s [options]\nOptions:\n\t-h Show this help message\n\t-v Program version\n"
        "\t-d Show debug information\n\n",
        program);
    return 0;
  }
  if (option == "-v") {
    std::puts("Version: Clockmuxd v1.0.2");
    return 0;
  }
  std::puts("use -h option to see available parameters");
  return 1;
}

bool Offer(quorin::bus::Server& server, const quorin::bus::Object& object) {
  if (!server.Open()) {
    Debug("Failed to connect to ubusd\n");
    return false;
  }
  std::uint32_t id = 0;
  if (const auto status = server.Register(object, id); status != quorin::bus::Status::kOk) {
    Debug("Failed to register an object to ubus: %d\n", static_cast<int>(status));
    return false;
  }
  Debug("Add '%s' to ubus @%u successfully.\n", object.name.c_str(), id);
  return true;
}

int Serve(const clockmuxd::Config& config) {
  std::signal(SIGPIPE, SIG_IGN);  // hiredis writes without MSG_NOSIGNAL
  boost::asio::io_context io;
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });

  clockmuxd::Service service(io, config);
  quorin::bus::Server server(io);
  if (!Offer(server, service.BusObject())) {
    syslog(LOG_ERR, "Failed to start clockmuxd. Ubus error.\n");
    return 1;
  }
  io.run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (const auto exit_code = HandleOption(argv[0], argv[1])) return *exit_code;
  }
  const auto config = clockmuxd::ReadConfig("/etc/config/clockmuxd");
  if (!config) {
    syslog(LOG_ERR, "Failed to start clockmuxd. Invalid uci config.\n");
    return 1;
  }
  openlog("clockmuxd", LOG_PID | LOG_CONS | LOG_NDELAY, LOG_DAEMON);
  const int exit_code = Serve(*config);
  closelog();
  return exit_code;
}
