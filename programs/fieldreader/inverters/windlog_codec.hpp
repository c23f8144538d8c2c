#pragma once

#include <map>
#include <string>
#include <vector>

// A line of the logger is comma-separated fields, "!" and a checksum in decimal. Everything here throws a
// std::exception for a text that it cannot use.
namespace quorin::windlog {

// The names of the logger's columns, and their newest values.
class WindlogData {
 public:
  explicit WindlogData(const std::string& header);

  void SetData(const std::string& line);
  double GetDouble(const std::string& name) const;
  const std::string& values_str() const { return line_; }

 private:
  std::map<std::string, std::size_t> columns_;
  std::vector<std::string> values_;
  std::string line_;
};

// The last whole line in the reply to "D", without its line feed.
std::string FindDataLine(const std::string& reply);

// The number in the reply to "T".
double FindVoltage(const std::string& reply);

}  // namespace quorin::windlog
