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

void Command::AppendResp(std::string& out) const {
  if (inline_form) {
    out.append(name).append("\r\n");
    return;
  }
  // The text is made long enough for every header at once, then filled in place and cut to what was written.
  constexpr std::size_t kHeaderRoom = 24;
  const std::size_t start = out.size();
  std::size_t room = kHeaderRoom + name.size();
  for (const std::string& argument : args) room += kHeaderRoom + argument.size();
  out.resize(start + room);

  char* at = out.data() + start;
  const auto add_header = [&at](char type, std::size_t number) {
    *at++ = type;
    at = std::to_chars(at, at + kHeaderRoom, number).ptr;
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
  out.resize(static_cast<std::size_t>(at - out.data()));
}

std::string Command::Print() const {
  if (inline_form) return name;
  std::string text = "1) " + name + "\n";
  for (std::size_t i = 0; i < args.size(); ++i) text += std::to_string(i + 2) + ") " + args[i] + "\n";
  return text;
}

}  // namespace quorin::redis
