#include "meters/iec62056_21_codec.hpp"

#include "quorin/bytes/checksum.hpp"
#include "quorin/field/text.hpp"

namespace quorin::iec62056_21_ns {

std::optional<int> BaudrateOf(char character) {
  if (character >= '0' && character <= '6') return 300 << (character - '0');
  if (character >= 'A' && character <= 'F') return 600 << (character - 'A');
  return std::nullopt;
}

std::string mk_signon_str(unsigned long address) {
  return "/?" + (address == 0 ? "" : std::to_string(address)) + "!\r\n";
}

std::string mk_ack_str(char baud_character) { return {'\x06', '0', baud_character, '0', '\r', '\n'}; }

std::optional<int> bcc(std::string_view block) {
  const std::size_t start = block.find('\x02');
  const std::size_t end = block.find(kEtx);
  if (end == std::string_view::npos || start > end) return std::nullopt;
  return checksum::Xor8(AsBytes(block.substr(start + 1, end - start)));
}

int parseObis(std::string_view text, std::map<std::string, std::string>& values) {
  const std::vector<std::string> lines = field::Split(text, "\n");
  for (const std::string& line : lines) {
    const std::size_t start = line.find_first_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const std::size_t open = line.find('(', start);
    const std::size_t close = line.find(')', open);
    if (close != std::string::npos) values[line.substr(start, open - start)] = line.substr(open + 1, close - open - 1);
  }
  return static_cast<int>(lines.size());
}

}  // namespace quorin::iec62056_21_ns
