#include "inverters/kaco_codec.hpp"

#include <algorithm>
#include <cstdio>

#include "inverters/values_codec.hpp"
#include "quorin/bytes/checksum.hpp"

namespace quorin::kaco {
namespace {

constexpr std::size_t kHeadSize = 4;
constexpr std::size_t kLongestField = 15;
constexpr int kChecksumField = 10;
constexpr std::size_t kFcsDigits = 4;
constexpr std::size_t kNowhere = std::string_view::npos;

std::string TwoDigits(int address) { return (address < 10 ? "0" : "") + std::to_string(address); }

// The CR belongs to the last field, since it may be the checksum itself.
std::size_t FindField(std::string_view reply, int field) {
  if (field < 1) return kNowhere;
  std::size_t at = reply.find_first_not_of(' ', kHeadSize);
  while (--field > 0 && at != kNowhere) at = reply.find_first_not_of(' ', reply.find(' ', at));
  return at;
}

}  // namespace

std::string EncodeRequest(int address, char command, bool ext_device) {
  const std::string request = "#" + TwoDigits(address) + command + "\r";
  return ext_device ? request + "\n" : " " + request;
}

bool IsFrom(std::string_view reply, int address) {
  int sender = 0;
  return std::sscanf(std::string(reply).c_str(), "*%2d", &sender) == 1 && sender == address;
}

bool CheckSum(std::string_view reply) {
  const std::size_t at = FindField(reply, kChecksumField);
  return at != kNowhere && checksum::Sum8(AsBytes(reply.substr(0, at))) == static_cast<std::uint8_t>(reply[at]);
}

bool FcsCheck(std::string_view reply) {
  if (reply.size() <= kFcsDigits + 1) return false;
  const std::size_t at = reply.size() - 1 - kFcsDigits;
  unsigned received = 0;
  return std::sscanf(std::string(reply.substr(at, kFcsDigits)).c_str(), "%X", &received) == 1 &&
         received == checksum::Crc16X25(AsBytes(reply.substr(0, at)));
}

std::optional<double> GetParam(std::string_view reply, int field) {
  const std::size_t at = FindField(reply, field);
  if (at == kNowhere) return std::nullopt;
  const std::string text(reply.substr(at, reply.find_first_of(" \r", at) - at));
  return text.size() <= kLongestField ? protocols::LeadingNumber(text) : std::nullopt;
}

std::string Describe(std::string_view reply) {
  std::string text;
  char previous = ' ';
  for (const char c : reply.substr(0, reply.size() - 1)) {
    if (c != ' ' || previous != ' ') text += c == ' ' ? '|' : c;
    previous = c;
  }
  return text;
}

}  // namespace quorin::kaco
