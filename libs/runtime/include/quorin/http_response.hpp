#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorin {

// Takes the answer to an HTTP/1.0 request apart as it arrives.
class HttpResponse {
 public:
  enum class Stage { kStatusLine, kHeaders, kBody, kRefused };

  void Feed(std::string_view bytes);

  // kRefused: the status line was no HTTP or not 200, and the rest is of no interest.
  Stage stage() const { return stage_; }
  int status_code() const { return status_code_; }
  const std::string& body() const { return body_; }

  // The body has all the bytes that a Content-Length header announced.
  bool HasAnnouncedLength() const { return content_length_ && body_.size() >= *content_length_; }

 private:
  void ReadStatusLine();
  void ReadHeaderLine();

  Stage stage_ = Stage::kStatusLine;
  int status_code_ = -1;
  std::optional<std::uint64_t> content_length_;
  std::string line_;
  std::string body_;
};

}  // namespace quorin
