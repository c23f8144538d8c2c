#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorin {

// The traffic totals of a network interface, from version 1 of the vnstat tool. Failures are std::exceptions.
class VnStat {
 public:
  // The name becomes part of a path whose owner is changed, so Update refuses one that breaks its rule.
  using NameRule = bool (*)(const std::string& name);
  static bool IsInterfaceName(const std::string& name);  // the kernel's
  static bool IsDatabaseName(const std::string& name);   // any one word that is a file's name, such as "eth0:1"

  // Runs nothing yet.
  explicit VnStat(std::string interface, NameRule rule = IsInterfaceName)
      : interface_(std::move(interface)), rule_(rule) {}

  // Has the tool refresh its database, and reads it.
  void Update();

  void ParseData(const std::string& dump);

  // The fields of all lines of the dump that begin with the key.
  std::vector<std::string> GetData(const std::string& key) const;

  // In MiB.
  double GetTotalRx() const { return Total("totalrx"); }
  double GetTotalTx() const { return Total("totaltx"); }

 private:
  std::string Exec(const char* action) const;
  double Total(const std::string& key) const;

  std::string interface_;
  NameRule rule_;
  std::map<std::string, std::vector<std::string>> data_;
};

}  // namespace quorin
