#pragma once

#include <iosfwd>
#include <map>
#include <set>
#include <string>

namespace quorin {

// A simple INI file. Keys before the first header belong to the section with the empty name.
class IniFile {
 public:
  // Merges the file into what is already there. False when it cannot be opened.
  bool Load(const std::string& path);
  void Load(std::istream& stream);

  // Throws std::runtime_error when the key is absent.
  std::string Get(const std::string& key, const std::string& section) const;
  std::string TryGet(const std::string& key, const std::string& fallback, const std::string& section) const;
  void Set(const std::string& key, const std::string& value, const std::string& section);

  bool KeyExists(const std::string& key, const std::string& section) const;
  std::set<std::string> KeyList(const std::string& section) const;

  // A section exists once it holds a key.
  bool SectionExists(const std::string& section) const { return sections_.contains(section); }
  std::set<std::string> SectionList() const;

 private:
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

}  // namespace quorin
