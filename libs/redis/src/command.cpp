#include "quorin/redis/command.hpp"

namespace quorin::redis {

void Command::Add(std::string argument) {
  if (inline_form) {
    name += " " + argument;
  } else {
    args.push_back(std::move(argument));
  }
}

std::string Command::MakeResp() const {
  if (inline_form) return name + "\r\n";
  std::string bytes = "*" + std::to_string(1 + args.size()) + "\r\n";
  const auto add_bulk = [&](const std::string& text) {
    bytes.append("$").append(std::to_string(text.size())).append("\r\n").append(text).append("\r\n");
  };
  add_bulk(name);
  for (const std::string& argument : args) add_bulk(argument);
  return bytes;
}

std::string Command::Print() const {
  if (inline_form) return name;
  std::string text = "1) " + name + "\n";
  for (std::size_t i = 0; i < args.size(); ++i) text += std::to_string(i + 2) + ") " + args[i] + "\n";
  return text;
}

}  // namespace quorin::redis
