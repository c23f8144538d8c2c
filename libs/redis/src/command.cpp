/*
 * Encodes a command as the bytes sent to a redis server, either as one inline line or as a RESP
 * array of bulk strings. Encoding takes two passes: RespSize() counts the bytes, then WriteResp()
 * fills them in through a bare pointer. Neither pass checks the other, so a change to the format
 * has to be made in both.
 */
#include "quorin/redis/command.hpp"

#include <algorithm>
#include <charconv>

namespace quorin::redis {

void Command::Add(std::string argument) {
  if (inline_form) {
    name += " " + argument;
  } else {
    args.push_back(std::move(argument));
  }
}

std::string Command::MakeResp() const {
  std::string bytes;
  AppendResp(bytes);
  return bytes;
}

namespace {

// Lengths and counts are mostly short, and a call of to_chars costs more than they do.
std::size_t DigitsOf(std::size_t number) {
  if (number < 10) return 1;
  if (number < 100) return 2;
  std::size_t digits = 3;
  // 12345 leaves 12 here, and two more rounds bring the 3 digits to 5.
  for (number /= 1000; number > 0; number /= 10) ++digits;
  return digits;
}

char* WriteHeader(char* at, char type, std::size_t number) {
  *at++ = type;
  if (number < 10) {
    *at++ = static_cast<char>('0' + number);
  } else if (number < 100) {
    *at++ = static_cast<char>('0' + number / 10);
    *at++ = static_cast<char>('0' + number % 10);
  } else {
    at = std::to_chars(at, at + DigitsOf(number), number).ptr;
  }
  *at++ = '\r';
  *at++ = '\n';
  return at;
}

char* WriteBulk(char* at, const std::string& text) {
  at = WriteHeader(at, '$', text.size());
  at = std::copy_n(text.data(), text.size(), at);
  *at++ = '\r';
  *at++ = '\n';
  return at;
}

// Besides its digits, "*<count>\r\n" takes three bytes, and "$<length>\r\n<text>\r\n" five and its text.
constexpr std::size_t kArrayFraming = 3;
constexpr std::size_t kBulkFraming = 5;

}  // namespace

void Command::AppendResp(std::string& out) const {
  const std::size_t start = out.size();
  out.resize(start + RespSize());
  // The pointer is taken after the resize, which may have moved the buffer.
  WriteResp(out.data() + start);
}

std::size_t Command::RespSize() const {
  if (inline_form) return name.size() + 2;
  // The name counts as an element: GET with the argument "key" takes 4 bytes for "*2\r\n" and 9
  // for each bulk, 22 in all.
  std::size_t size = kArrayFraming + DigitsOf(1 + args.size()) + kBulkFraming + name.size() + DigitsOf(name.size());
  for (const std::string& argument : args) size += kBulkFraming + argument.size() + DigitsOf(argument.size());
  return size;
}

// Needs room for RespSize() bytes at `at`, and returns the end of what it wrote.
char* Command::WriteResp(char* at) const {
  if (inline_form) {
    at = std::copy_n(name.data(), name.size(), at);
    *at++ = '\r';
    *at++ = '\n';
    return at;
  }
  at = WriteHeader(at, '*', 1 + args.size());
  at = WriteBulk(at, name);
  for (const std::string& argument : args) at = WriteBulk(at, argument);
  return at;
}

std::string Command::Print() const {
  if (inline_form) return name;
  std::string text = "1) " + name + "\n";
  // Numbering goes on from the name, so args[0] is printed as 2.
  for (std::size_t i = 0; i < args.size(); ++i) text += std::to_string(i + 2) + ") " + args[i] + "\n";
  return text;
}

}  // namespace quorin::redis
