#pragma once

#include <cstdint>
#include <string>

namespace quorin {

// Blocking HTTP/1.0 exchanges with a device's web server on port 80. The caller's event loop stands still meanwhile.
class HttpClient {
 public:
  // The time-out bounds each step (look-up, connect, write, every read), not the whole exchange. 0: none.
  HttpClient(std::string url, std::int64_t timeout_ms);

  // True for status 200 with a whole body. What arrived of the body is stored either way.
  bool Get(std::string* body);
  bool Post(const std::string& data, std::string* response, const std::string& content_type);

  // Of the last exchange; -1 when no status line was read.
  int status_code() const { return status_code_; }

 private:
  bool Exchange(const std::string& request, std::string* body);

  std::string host_;
  std::string path_;
  std::int64_t timeout_ms_;
  int status_code_ = -1;
};

}  // namespace quorin
