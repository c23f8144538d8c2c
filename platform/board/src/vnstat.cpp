#include "quorin/board/vnstat.hpp"

#include <pwd.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <tuple>

#include "quorin/board/files.hpp"
#include "quorin/process/process.hpp"

namespace quorin {
namespace {

constexpr const char* kTool = "/usr/bin/vnstat";

// An update run as root leaves files that the tool's own daemon could no longer write. That account can put a link in
// its folder, which must not make us hand it some other file.
void HandDatabaseBack(const std::string& interface) {
  const passwd* const user = ::getpwnam("vnstat");
  if (user == nullptr) return;
  for (const char* lead : {"/var/lib/vnstat/.", "/var/lib/vnstat/"}) {
    std::ignore = ::lchown((lead + interface).c_str(), user->pw_uid, user->pw_gid);
  }
}

}  // namespace

bool VnStat::IsInterfaceName(const std::string& name) {
  return IsDatabaseName(name) && name.size() <= 15 && name.find(':') == std::string::npos;
}

bool VnStat::IsDatabaseName(const std::string& name) {
  using namespace std::string_view_literals;
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/ \t\n\v\f\r\0"sv) == std::string::npos;
}

void VnStat::Update() {
  if (!rule_(interface_)) throw std::runtime_error("Not available");
  if (!board::DoesFileExist(kTool)) throw std::runtime_error("Vnstat is not installed, can't check data usage");
  Exec("-u");
  HandDatabaseBack(interface_);
  const std::string dump = Exec("--dumpdb");
  if (dump.empty() || dump.find("Error") != std::string::npos) throw std::runtime_error("Not available");
  ParseData(dump);
}

void VnStat::ParseData(const std::string& dump) {
  data_.clear();
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line + ';');
    std::string key;
    std::getline(fields, key, ';');
    for (std::string field; std::getline(fields, field, ';');) data_[key].push_back(field);
  }
}

std::vector<std::string> VnStat::GetData(const std::string& key) const {
  const auto found = data_.find(key);
  return found == data_.end() ? std::vector<std::string>() : found->second;
}

std::string VnStat::Exec(const char* action) const { return process::Run({kTool, action, "-i", interface_}).output; }

double VnStat::Total(const std::string& key) const {
  const auto number = [this](const std::string& name) {
    const std::vector<std::string> fields = GetData(name);
    if (fields.empty()) throw std::runtime_error("The traffic database has no " + name);
    return std::stod(fields.front());
  };
  // The remaining KiB become the decimals as they stand; the totals that users have logged are counted that way.
  return number(key) + number(key + "k") / 1000;
}

}  // namespace quorin
