#include "quorin/daemon/config.hpp"

#include <boost/program_options.hpp>
#include <iostream>
#include <sstream>

#include "quorin/files/read.hpp"

namespace quorin::daemon {
namespace {

namespace po = boost::program_options;

constexpr std::size_t kLargestIniFile = 1024 * 1024;

constexpr const char* kDebugHelp =
    "set debugging level:\n"
    "0 [EMERG]   : System is unstable.\n"
    "1 [ALERT]   : Action must be taken immediately.\n"
    "2 [CRIT]    : Critical conditions.\n"
    "3 [ERR]     : Error conditions.\n"
    "4 [WARNING] : Warning conditions.\n"
    "5 [NOTICE]  : Normal, but significant conditions.\n"
    "6 [INFO]    : Information.\n"
    "7 [DEBUG]   : Debug messages.\n";

// Wide enough that no line of the level list is folded.
constexpr unsigned kHelpWidth = 110;

po::options_description CommandLineOptions(const Description& program) {
  po::options_description options(program.caption, kHelpWidth);
  auto add = options.add_options();
  const auto add_config = [&] {
    auto* path = po::value<std::string>();
    if (program.default_config) path->default_value(*program.default_config);
    add("config,c", path, program.config_help.c_str());
  };

  add("help,h", "show this help message");
  if (program.config_listed_first) add_config();
  add("version,V", "show version");
  for (const TextOption& option : program.text_options) {
    add(option.names.c_str(), po::value<std::string>(), option.help.c_str());
  }
  add("debug,d", po::value<int>()->default_value(log::kNowhere), kDebugHelp);
  if (!program.config_listed_first) add_config();
  for (const LogSwitch& option : program.log_switches) add(option.names.c_str(), option.help.c_str());
  if (program.ready_file != ReadyFile::kNone) {
    add("readyfile,R", po::value<std::string>()->default_value(""), "Ready notification file");
  }
  return options;
}

void ReadIniFile(const Description& program, po::variables_map& values) {
  std::vector<IniKey> keys = program.ini_keys;
  keys.push_back({"syslog_level", program.syslog_level});
  keys.push_back({"syslog_facility", program.syslog_facility});

  po::options_description options;
  for (const IniKey& key : keys) {
    const auto add = [&]<typename T>(const T& fallback) {
      options.add_options()(key.name.c_str(), po::value<T>()->default_value(fallback));
    };
    std::visit(add, key.fallback);
  }
  // A file that is not there leaves the defaults; one that is no regular file is refused, not waited on.
  std::istringstream file(files::ReadRegular("/etc/" + program.name + ".conf", kLargestIniFile).value_or(""));
  po::store(po::parse_config_file(file, options, /*allow_unregistered=*/true), values);
}

Value ToValue(const boost::any& value) {
  if (const auto* number = boost::any_cast<int>(&value)) return *number;
  if (const auto* flag = boost::any_cast<bool>(&value)) return *flag;
  if (const auto* text = boost::any_cast<std::string>(&value)) return *text;
  return std::string();
}

bool ConfigIsMissing(const Description& program, const po::variables_map& values) {
  if (program.missing_config == MissingConfig::kLeaveToProgram) return false;
  if (values.count("config") == 0) return true;
  return program.missing_config == MissingConfig::kPrintNotice && values["config"].as<std::string>().empty();
}

const std::string& DisplayName(const Description& program) {
  return program.display_name.empty() ? program.name : program.display_name;
}

}  // namespace

std::optional<int> Config::Handle(int argc, const char* const* argv) {
  try {
    const po::options_description options = CommandLineOptions(program_);
    po::variables_map values;
    po::store(po::parse_command_line(argc, argv, options), values);
    if (program_.ini_before_help) ReadIniFile(program_, values);

    if (values.count("help") != 0) {
      std::cout << options << std::endl;
      return 0;
    }
    if (values.count("version") != 0) {
      VersionPrint();
      return 0;
    }
    if (ConfigIsMissing(program_, values)) {
      if (program_.missing_config == MissingConfig::kPrintNotice) std::cout << ".json config file required\n";
      std::cout << options << std::endl;
      return 1;
    }

    if (!program_.ini_before_help) ReadIniFile(program_, values);
    for (const auto& [name, value] : values) values_[name] = ToValue(value.value());
    return std::nullopt;
  } catch (const std::exception& error) {
    std::cout << program_.error_lead << error.what() << std::endl;
    return 1;
  }
}

void Config::VersionPrint() const {
  const std::string usual = "Version: " + DisplayName(program_) + " v" + program_.version;
  std::cout << (program_.version_line.empty() ? usual : program_.version_line) << std::endl;
}

void Config::WelcomeScreenPrint() const {
  if (!program_.banner.empty()) {
    std::cout << program_.banner << std::flush;
    return;
  }
  const std::string title = "   Quorin " + DisplayName(program_) + "   ";
  const std::string edge = "\t+" + std::string(title.size(), '-') + "+\n";
  const std::string gap = "\t|" + std::string(title.size(), ' ') + "|\n";
  std::cout << edge << gap << "\t|" << title << "|\n" << gap << edge << std::endl;
}

}  // namespace quorin::daemon
