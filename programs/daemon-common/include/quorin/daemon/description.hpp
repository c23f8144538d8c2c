#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorin/log/log.hpp"

namespace quorin::daemon {

using Value = std::variant<bool, int, std::string>;

// A command-line switch that lets log prefixes through to the console.
struct LogSwitch {
  std::string names;  // "frame,f"
  std::string help;
  std::vector<std::string> prefixes;
};

// A command-line option that takes a text and has no default.
struct TextOption {
  std::string names;
  std::string help;
};

// A key of /etc/<name>.conf. Its type is that of its default.
struct IniKey {
  std::string name;
  Value fallback;
};

// What happens when the command line names no configuration file.
enum class MissingConfig {
  kPrintOptions,  // the option list, status 1
  kPrintNotice,   // ".json config file required" and the option list, status 1; an empty path counts as missing
  kLeaveToProgram,
};

enum class ReadyFile { kNone, kRemovedOnSignal, kKept };

enum class Greeting { kVersion, kBanner };

// A line that the frame logs for the program; none when the text is empty. In the text, {code} stands for the exit
// status, {signal} and {signal_name} for the stop signal, and {error} for what went wrong.
struct LogLine {
  int level = log::kNotice;
  std::string text;
};

struct LogLines {
  LogLine on_signal{log::kNotice, "Terminating..."};
  LogLine start_failed{log::kError, "{error}"};
  LogLine loop_failed{log::kError, "{error}"};
  LogLine exit_after_signal;
  LogLine exit{log::kInfo, "Exiting with code {code}"};  // at every other end
  std::optional<LogLine> exit_after_start_error;         // in its place after a StartError
};

struct ExitCodes {
  int start_failed = 2;
  int loop_failed = 2;
  int loop_ended = 0;            // the program stopped the loop itself
  std::optional<int> on_signal;  // the number of the signal when not given
};

// Everything in which one daemon's frame differs from another's.
struct Description {
  std::string name;
  std::string version;
  std::string display_name;  // in the version line and the banner; the name when empty
  std::string version_line;  // "Version: <display name> v<version>" when empty
  std::string syslog_ident;  // syslog uses the name of the executable when empty
  std::string log_prefix;    // of the lines that the frame logs

  // Command line.
  std::string caption = "Allowed options";
  std::string error_lead = "Error: ";
  std::string config_help = "Configuration file location";
  bool config_listed_first = false;  // right after --help instead of after --debug
  std::optional<std::string> default_config;
  MissingConfig missing_config = MissingConfig::kPrintOptions;
  std::vector<TextOption> text_options;
  std::vector<LogSwitch> log_switches;
  ReadyFile ready_file = ReadyFile::kRemovedOnSignal;

  // INI file.
  int syslog_level = 4;
  int syslog_facility = 0;
  std::vector<IniKey> ini_keys;
  bool ini_before_help = false;  // a faulty INI file also fails --help and --version

  // From this --debug level on, the greeting is printed and the program's own prefixes reach the console.
  int verbose_from = 0;
  std::vector<Greeting> greeting = {Greeting::kVersion, Greeting::kBanner};
  std::string banner;  // a box with the display name when empty
  std::vector<std::string> verbose_prefixes;

  std::vector<int> stop_signals = {SIGINT, SIGTERM};
  LogLines log_lines;
  ExitCodes exit_codes;
};

}  // namespace quorin::daemon
