#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorin {

// The traffic totals of a network interface, from version 1 of the vnstat tool. Failures are std::exceptions.
class VnStat {
 public:
  // Runs nothing yet.
  explicit VnStat(std::string interface) : interface_(std::move(interface)) {}

  // The kernel's rule. The name becomes part of a path whose owner is changed, so Update refuses any other.
  static bool IsInterfaceName(const std::string& name);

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
  std::map<std::string, std::vector<std::string>> data_;
};

}  // namespace quorin
