#include "inverters/windlog_codec.hpp"

#include "quorin/bytes/checksum.hpp"
#include "quorin/field/text.hpp"

namespace quorin::windlog {
namespace {

// The character before the "!" is not summed.
bool CrcValidate(const std::string& line) {
  const std::size_t mark = line.rfind('!');
  if (mark == std::string::npos || mark == 0) return false;
  return checksum::Sum8(AsBytes(line).first(mark - 1)) == std::stoi(line.substr(mark + 1));
}

std::vector<std::string> FieldsOf(const std::string& line) {
  if (!CrcValidate(line)) throw DecodeError("CRC mismatch");
  std::vector<std::string> fields = field::SplitMerged(line.substr(0, line.rfind('!')), ",");
  for (std::string& text : fields) std::erase_if(text, [](char c) { return c == ' ' || c == '"'; });
  return fields;
}

// What precedes the last `mark` on its line.
std::string LineBefore(const std::string& reply, char mark) {
  const std::size_t end = reply.rfind(mark);
  if (end == std::string::npos) throw DecodeError("Incomplete response");
  const std::string head = reply.substr(0, end);
  return head.substr(head.rfind('\n') + 1);
}

}  // namespace

WindlogData::WindlogData(const std::string& header) {
  std::size_t column = 0;
  for (const std::string& name : FieldsOf(header)) columns_[name] = column++;
}

void WindlogData::SetData(const std::string& line) {
  values_ = FieldsOf(line);
  line_ = line;
}

double WindlogData::GetDouble(const std::string& name) const {
  const auto column = columns_.find(name);
  if (column == columns_.end()) throw std::runtime_error("Such measurement does not exist");
  if (column->second >= values_.size()) throw DecodeError("The data line has no column for " + name);
  return std::stod(values_[column->second]);
}

std::string FindDataLine(const std::string& reply) { return LineBefore(reply, '\n'); }

double FindVoltage(const std::string& reply) { return std::stod(LineBefore(reply, 'V')); }

}  // namespace quorin::windlog
