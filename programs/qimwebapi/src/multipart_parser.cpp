#include "multipart_parser.hpp"

#include <algorithm>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <map>
#include <sstream>
#include <stdexcept>

namespace webapi {
namespace {

constexpr std::size_t kHeaderLimit = 16384;

// The parameters of a header such as: form-data; name="a;b"; filename=c
std::map<std::string, std::string> Parameters(const std::string& header) {
  std::map<std::string, std::string> parameters;
  std::string parameter;
  bool quoted = false;
  const auto finish = [&] {
    if (const std::size_t equals = parameter.find('='); equals != std::string::npos) {
      parameters.emplace(boost::to_lower_copy(boost::trim_copy(parameter.substr(0, equals))),
                         boost::trim_copy(parameter.substr(equals + 1)));
    }
    parameter.clear();
  };
  for (const char c : header) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      finish();
    } else {
      parameter += c;
    }
  }
  finish();
  return parameters;
}

std::map<std::string, std::string> Disposition(const std::string& headers) {
  std::istringstream lines(headers);
  for (std::string line; std::getline(lines, line);) {
    if (boost::istarts_with(line, "Content-Disposition:")) return Parameters(line);
  }
  return {};
}

}  // namespace

MultipartParser::MultipartParser(const std::string& content_type, Sink& sink) : sink_(sink) {
  const std::string boundary = Parameters(content_type)["boundary"];
  if (boundary.empty()) throw std::runtime_error("The content type names no boundary");
  delimiter_ = "\r\n--" + boundary;
}

void MultipartParser::Feed(std::string_view data) {
  fed_ = fed_ || !data.empty();
  if (stage_ == Stage::kEpilogue) return;
  buffer_.erase(0, position_);
  position_ = 0;
  buffer_ += data;
  while (stage_ != Stage::kEpilogue && (stage_ == Stage::kHeaders ? ReadHeaders() : ReadToDelimiter())) continue;
}

void MultipartParser::Finish() const {
  const bool between_parts = stage_ == Stage::kHeaders && buffer_.size() - position_ == 2;
  if (fed_ && stage_ != Stage::kEpilogue && !between_parts) throw std::runtime_error("The request body is incomplete");
}

bool MultipartParser::ReadToDelimiter() {
  const std::size_t found = buffer_.find(delimiter_, position_);
  if (found == std::string::npos) {
    // The end of the buffer may be the start of a delimiter.
    const std::size_t unread = buffer_.size() - position_;
    Consume(unread - std::min(unread, delimiter_.size()));
    return false;
  }

  Consume(found - position_);
  const std::string_view after = std::string_view(buffer_).substr(found + delimiter_.size(), 2);
  if (after.size() < 2) return false;
  if (after == "--" || after == "\r\n") {
    stage_ = after == "--" ? Stage::kEpilogue : Stage::kHeaders;
    position_ += delimiter_.size();
  } else {
    Consume(1);  // only a look-alike
  }
  return true;
}

bool MultipartParser::ReadHeaders() {
  const std::size_t end = buffer_.find("\r\n\r\n", position_);
  if (std::min(end, buffer_.size()) - position_ > kHeaderLimit)
    throw std::runtime_error("The headers of a part are too long");
  if (end == std::string::npos) return false;

  const auto disposition = Disposition(buffer_.substr(position_, end - position_));
  if (!disposition.contains("name")) throw std::runtime_error("A part has no name");
  sink_.BeginPart(disposition.at("name"), disposition.contains("filename"));
  position_ = end + 4;
  stage_ = Stage::kData;
  return true;
}

void MultipartParser::Consume(std::size_t count) {
  if (stage_ == Stage::kData && count > 0) sink_.PartData(std::string_view(buffer_).substr(position_, count));
  position_ += count;
}

}  // namespace webapi
