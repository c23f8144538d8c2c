#include "quorin/daemon/daemon.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "quorin/connections_tracker.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorin::daemon {
namespace {

void SetUpLogging(const Description& program, const Config& config) {
  const int debug = config.Get<int>("debug");
  log::Init(debug, config.Get<int>("syslog_level"), program.syslog_ident,
            log::Syslog::GetLocalFacility(config.Get<int>("syslog_facility")));

  log::BlockPrefixes();
  // A link that goes on without its status file is worth a line at any level of debugging.
  log::AllowPrefix(ConnectionsTracker::kLogPrefix);
  for (const LogSwitch& option : program.log_switches) {
    if (!config.FlagEnabled(option.names.substr(0, option.names.find(',')))) continue;
    for (const std::string& prefix : option.prefixes) log::AllowPrefix(prefix);
  }

  if (debug < program.verbose_from) return;
  for (const std::string& prefix : program.verbose_prefixes) log::AllowPrefix(prefix);
  for (const Greeting greeting : program.greeting) {
    greeting == Greeting::kVersion ? config.VersionPrint() : config.WelcomeScreenPrint();
  }
}

class Daemon {
 public:
  Daemon(const Description& program, const Config& config) : program_(program), config_(config) {
    // A peer or a console that has gone away must show as a failed write, not end the daemon.
    std::signal(SIGPIPE, SIG_IGN);
    for (const int signal : program.stop_signals) signals_.add(signal);
    signals_.async_wait([this](const boost::system::error_code& error, int signal) {
      if (!error) SignalHandle(signal);
    });
    if (program.ready_file != ReadyFile::kNone) ready_file_ = config.Get<std::string>("readyfile");
  }

  int Run(const ServiceFactory& make_service) {
    if (Start(make_service)) Serve();
    Stop();
    if (signal_ != 0) {
      if (program_.ready_file == ReadyFile::kRemovedOnSignal && !ready_file_.empty()) std::remove(ready_file_.c_str());
      exit_code_ = program_.exit_codes.on_signal.value_or(signal_);
    }
    Log(signal_ != 0 ? program_.log_lines.exit_after_signal : exit_line_);
    return exit_code_;
  }

 private:
  bool Start(const ServiceFactory& make_service) {
    try {
      service_ = make_service(io_, config_);
      service_->Start();
      return true;
    } catch (const NothingToDo& reason) {
      QLOG_INFO(program_.log_prefix) << reason.what();
    } catch (const StartError& error) {
      Fail({program_.log_lines.start_failed.level, "{error}"}, error, error.exit_code());
      exit_line_ = program_.log_lines.exit_after_start_error.value_or(exit_line_);
    } catch (const std::exception& error) {
      Fail(program_.log_lines.start_failed, error, program_.exit_codes.start_failed);
    }
    return false;
  }

  void Serve() {
    try {
      GiveBackFreeMemory();
      if (!ready_file_.empty()) std::ofstream(ready_file_) << "1\n";
      service_->Launch();
      io_.run();
      exit_code_ = program_.exit_codes.loop_ended;
    } catch (const std::exception& error) {
      // A wait that the stop signal cut short may unwind with an exception; that is no failure.
      if (signal_ == 0) Fail(program_.log_lines.loop_failed, error, program_.exit_codes.loop_failed);
    }
  }

  // Starting leaves much of the heap free (the configuration's tree, above all), and the C library keeps those pages.
  static void GiveBackFreeMemory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
  }

  // Stopping mostly means writing last records, which fails when Redis is why we stop. The exit status stands.
  void Stop() {
    if (!service_) return;
    try {
      signals_.cancel();
      io_.restart();
      service_->Stop();
    } catch (const std::exception& error) {
      QLOG_ERROR(program_.log_prefix) << error.what();
    }
    service_.reset();
  }

  void SignalHandle(int signal) {
    signal_ = signal;
    Log(program_.log_lines.on_signal);
    if (service_) service_->OnSignal();
    io_.stop();
  }

  void Fail(const LogLine& line, const std::exception& error, int exit_code) {
    exit_code_ = exit_code;
    Log(line, error.what());
    std::cerr << program_.name << ": " << error.what() << std::endl;
  }

  void Log(const LogLine& line, const std::string& error = "") const {
    if (line.text.empty()) return;
    std::string text = line.text;
    boost::replace_all(text, "{code}", std::to_string(exit_code_));
    boost::replace_all(text, "{signal}", std::to_string(signal_));
    boost::replace_all(text, "{signal_name}", std::string(::strsignal(signal_)));
    boost::replace_all(text, "{error}", error);
    QLOG(line.level, program_.log_prefix) << text;
  }

  const Description& program_;
  const Config& config_;
  // No concurrency hint of 1: with it, what a handler starts stays out of reach of a read that runs the loop inside it.
  boost::asio::io_context io_;
  boost::asio::signal_set signals_{io_};
  std::unique_ptr<Service> service_;
  std::string ready_file_;
  LogLine exit_line_ = program_.log_lines.exit;
  int signal_ = 0;
  int exit_code_ = 0;
};

}  // namespace

int Main(const Description& program, int argc, const char* const* argv, const ServiceFactory& make_service) {
  Config config(program);
  if (const std::optional<int> exit_code = config.Handle(argc, argv)) return *exit_code;
  SetUpLogging(program, config);
  return Daemon(program, config).Run(make_service);
}

}  // namespace quorin::daemon
