#pragma once

#include <string>
#include <utility>
#include <vector>

#include "quorin/to_text.hpp"

namespace quorin::redis {

// One request to the Redis server.
struct Command {
  explicit Command(std::string command_name, bool is_inline = false)
      : name(std::move(command_name)), inline_form(is_inline) {}

  // Appends texts and numbers. Calls chain.
  template <typename... Values>
  Command& AddArgs(const Values&... values) {
    (Add(ToText(values)), ...);
    return *this;
  }

  std::string MakeResp() const;
  // Appends the same to `out`.
  void AppendResp(std::string& out) const;
  // The same written from `at` on, which must have room for RespSize() bytes. Returns the end.
  std::size_t RespSize() const;
  char* WriteResp(char* at) const;
  std::string Print() const;

  std::string name;  // of an inline command: the whole line
  bool inline_form;
  std::vector<std::string> args;

 private:
  void Add(std::string argument);
};

}  // namespace quorin::redis
