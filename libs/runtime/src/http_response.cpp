#include "quorin/http_response.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <sstream>

#include "quorin/log/log.hpp"

namespace quorin {

void HttpResponse::Feed(std::string_view bytes) {
  while (stage_ == Stage::kStatusLine || stage_ == Stage::kHeaders) {
    const std::size_t end = bytes.find('\n');
    line_ += bytes.substr(0, end);
    if (end == std::string_view::npos) return;
    bytes.remove_prefix(end + 1);
    stage_ == Stage::kStatusLine ? ReadStatusLine() : ReadHeaderLine();
    line_.clear();
  }
  if (stage_ == Stage::kBody) body_ += bytes;
}

void HttpResponse::ReadStatusLine() {
  std::istringstream line(line_);
  std::string version;
  int code = 0;
  if (line >> version >> code) status_code_ = code;

  stage_ = Stage::kRefused;
  if (!line || !version.starts_with("HTTP/")) {
    QLOG_ERROR("HTTP") << "Invalid response";
  } else if (code != 200) {
    QLOG_WARN("HTTP") << "Response returned with status code " << code;
  } else {
    stage_ = Stage::kHeaders;
  }
}

void HttpResponse::ReadHeaderLine() {
  if (line_.empty() || line_ == "\r") {
    stage_ = Stage::kBody;
    return;
  }
  QLOG_DEBUG("HTTP") << line_;
  constexpr std::string_view kLength = "Content-Length:";
  if (std::uint64_t length = 0;
      boost::istarts_with(line_, kLength) && std::istringstream(line_.substr(kLength.size())) >> length) {
    content_length_ = length;
  }
}

}  // namespace quorin
