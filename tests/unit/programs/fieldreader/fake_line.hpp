#pragma once

#include <algorithm>
#include <deque>
#include <functional>

#include "quorin/io/io_handler_base.hpp"

namespace quorin {

// Each request is answered by `answer`, or else with the next of `replies`.
struct FakeLine : io::IoHandlerBase {
  bool Open() override { return true; }
  void Close() override {}

  std::size_t Write(ByteView data) override {
    requests.push_back(ToBytes(data));
    if (answer) replies.push_back(answer(data));
    if (!replies.empty()) {
      input += AsText(replies.front());
      replies.pop_front();
    }
    return data.size();
  }

  Bytes Read(std::size_t count) override {
    read_waits.push_back(io_timeout_ms);
    const Bytes taken = ToBytes(AsBytes(input.substr(0, count)));
    input.erase(0, count);
    return taken;
  }

  std::string ReadUntil(const std::vector<std::string>& delimiters) override {
    return std::string(AsText(Read(std::min(input.find(delimiters.front()), input.size()) + 1)));
  }

  std::function<Bytes(ByteView)> answer;
  std::deque<Bytes> replies;
  std::vector<Bytes> requests;
  std::string input;
  std::vector<int> read_waits;  // the io_timeout_ms of each Read
};

}  // namespace quorin
