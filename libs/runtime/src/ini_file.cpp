#include "quorin/ini_file.hpp"

#include <boost/algorithm/string/trim.hpp>
#include <sstream>

#include "quorin/files/read.hpp"
#include "quorin/log/log.hpp"

namespace quorin {
namespace {

constexpr const char* kPrefix = "INI-FILE";
constexpr std::size_t kLargestFile = 1024 * 1024;

std::string Unquoted(const std::string& value) {
  const std::size_t first = value.find('"');
  if (first == std::string::npos) return value;
  const std::size_t last = value.rfind('"');
  return value.substr(first + 1, last == first ? std::string::npos : last - first - 1);
}

template <typename Map>
std::set<std::string> KeysOf(const Map& map) {
  std::set<std::string> keys;
  for (const auto& entry : map) keys.insert(entry.first);
  return keys;
}

}  // namespace

bool IniFile::Load(const std::string& path) {
  std::optional<std::string> text;
  try {
    text = files::ReadRegular(path, kLargestFile);
  } catch (const files::Refused& refusal) {
    QLOG_ERROR(kPrefix) << "Could not load file: " << refusal.what();
    return false;
  }
  if (!text) {
    QLOG_ERROR(kPrefix) << "Could not load file: " << path;
    return false;
  }
  std::istringstream file(std::move(*text));
  Load(file);
  return true;
}

void IniFile::Load(std::istream& stream) {
  std::string section;
  for (std::string line; std::getline(stream, line);) {
    line = boost::trim_copy(line.substr(0, line.find_first_of("#;")));
    if (line.empty()) continue;

    if (const std::size_t close = line.find(']'); line.front() == '[' && close != std::string::npos) {
      section = line.substr(1, close - 1);
    } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
      Set(boost::trim_copy(line.substr(0, equals)), Unquoted(boost::trim_copy(line.substr(equals + 1))), section);
    } else {
      QLOG_WARN(kPrefix) << "Invalid line: " << line;
    }
  }
}

std::string IniFile::Get(const std::string& key, const std::string& section) const {
  if (!KeyExists(key, section)) throw std::runtime_error("Target key not found: " + section + "[" + key + "]");
  return sections_.at(section).at(key);
}

std::string IniFile::TryGet(const std::string& key, const std::string& fallback, const std::string& section) const {
  return KeyExists(key, section) ? Get(key, section) : fallback;
}

void IniFile::Set(const std::string& key, const std::string& value, const std::string& section) {
  sections_[section][key] = value;
}

bool IniFile::KeyExists(const std::string& key, const std::string& section) const {
  return SectionExists(section) && sections_.at(section).contains(key);
}

std::set<std::string> IniFile::KeyList(const std::string& section) const {
  return SectionExists(section) ? KeysOf(sections_.at(section)) : std::set<std::string>();
}

std::set<std::string> IniFile::SectionList() const { return KeysOf(sections_); }

}  // namespace quorin
