#include "quorin/redis/command.hpp"

#include <array>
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

void Command::AppendResp(std::string& out) const {
  if (inline_form) {
    out.append(name).append("\r\n");
    return;
  }
  // Enough for every header, so that the text grows once.
  constexpr std::size_t kHeaderRoom = 24;
  std::size_t size = kHeaderRoom + name.size();
  for (const std::string& argument : args) size += kHeaderRoom + argument.size();
  out.reserve(out.size() + size);

  const auto add_header = [&out](char type, std::size_t number) {
    std::array<char, kHeaderRoom> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    out.push_back(type);
    out.append(digits.data(), end).append("\r\n");
  };
  const auto add_bulk = [&](const std::string& text) {
    add_header('$', text.size());
    out.append(text).append("\r\n");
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
