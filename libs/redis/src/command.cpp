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

std::size_t DigitsOf(std::size_t number) {
  std::size_t digits = 1;
  for (; number >= 10; number /= 10) ++digits;
  return digits;
}

// Besides its digits, "*<count>\r\n" takes three bytes, and "$<length>\r\n<text>\r\n" five and its text.
constexpr std::size_t kArrayFraming = 3;
constexpr std::size_t kBulkFraming = 5;

}  // namespace

void Command::AppendResp(std::string& out) const {
  if (inline_form) {
    out.append(name).append("\r\n");
    return;
  }
  // The text is made as long as the encoding at once, then filled in place.
  std::size_t size = kArrayFraming + DigitsOf(1 + args.size()) + kBulkFraming + name.size() + DigitsOf(name.size());
  for (const std::string& argument : args) size += kBulkFraming + argument.size() + DigitsOf(argument.size());
  const std::size_t start = out.size();
  out.resize(start + size);

  char* at = out.data() + start;
  char* const end = out.data() + out.size();
  const auto add_header = [&at, end](char type, std::size_t number) {
    *at++ = type;
    at = std::to_chars(at, end, number).ptr;
    *at++ = '\r';
    *at++ = '\n';
  };
  const auto add_bulk = [&](const std::string& text) {
    add_header('$', text.size());
    at = std::copy_n(text.data(), text.size(), at);
    *at++ = '\r';
    *at++ = '\n';
  };
  add_header('*', 1 + args.size());
  add_bulk(name);
  for (const std::string& argument : args) add_bulk(argument);
}

std::string Command::Print() const {
  if (inline_form) return name;
  std::string text = "1) " + name + "\n";
  for (std::size_t i = 0; i < args.size(); ++i) text += std::to_string(i + 2) + ") " + args[i] + "\n";
  return text;
}

}  // namespace quorin::redis
