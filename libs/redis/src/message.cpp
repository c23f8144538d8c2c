#include "quorin/redis/message.hpp"

#include <boost/lexical_cast.hpp>
#include <utility>

namespace quorin::redis {
namespace {

// Copying, printing and destroying a reply recurse once per level. Redis's own replies have a handful.
constexpr std::size_t kMaxDepth = 1000;

bool IsFull(const Message& array) { return std::cmp_equal(array.elements.size(), array.integer); }

}  // namespace

unsigned Message::Parse(const char* data, unsigned length) {
  *this = {};
  ReplyParser parser;
  parser.Feed({data, length});
  std::optional<ReplyParser::Reply> reply = parser.Next();
  // An error reply raises as soon as it is read, also inside an array that is not whole yet.
  if (!reply && parser.pending_error()) throw ReplyError(*parser.pending_error());
  if (!reply) return 0;
  if (reply->error) throw ReplyError(*reply->error);
  *this = std::move(reply->message);
  return length - static_cast<unsigned>(parser.unparsed_size());
}

std::string Message::Print() const {
  switch (type) {
    case '*': {
      std::string list;
      for (std::size_t i = 0; i < elements.size(); ++i) {
        list += std::to_string(i + 1) + ") " + elements[i].Print() + "\n";
      }
      return list;
    }
    case '-':
      return "(error) " + text;
    case ':':
      return "(integer) " + std::to_string(integer);
    case '+':
    case '$':
      return '"' + text + '"';
    case 0:
      return "(nil)";
    default:
      return "";
  }
}

void ReplyParser::Feed(std::string_view bytes) {
  if (position_ > buffer_.size() / 2) buffer_.erase(0, std::exchange(position_, 0));
  buffer_ += bytes;
}

std::optional<ReplyParser::Reply> ReplyParser::Next() {
  while (std::optional<Message> element = NextElement()) {
    if (element->type == '-' && !error_) error_ = element->text;
    if (element->type == '*' && !IsFull(*element)) {
      if (arrays_.size() == kMaxDepth) throw ConnectionError("Redis reply is nested too deeply");
      arrays_.push_back(std::move(*element));
      continue;
    }
    // A whole element may complete its array, which in turn is a whole element of the one round it.
    while (true) {
      if (arrays_.empty()) return Reply{std::move(*element), std::exchange(error_, std::nullopt)};
      arrays_.back().elements.push_back(std::move(*element));
      if (!IsFull(arrays_.back())) break;
      element = std::move(arrays_.back());
      arrays_.pop_back();
    }
  }
  return std::nullopt;
}

std::optional<Message> ReplyParser::NextElement() {
  if (!bulk_) {
    std::optional<Message> header = NextHeader();
    if (!header || header->type != '$') return header;
    bulk_ = std::move(header);
  }
  if (unparsed_size() < static_cast<std::uint64_t>(bulk_->integer) + 2) return std::nullopt;
  bulk_->text = buffer_.substr(position_, static_cast<std::size_t>(bulk_->integer));
  position_ += bulk_->text.size() + 2;
  return std::exchange(bulk_, std::nullopt);
}

std::optional<Message> ReplyParser::NextHeader() {
  if (unparsed_size() == 0) return std::nullopt;
  Message header;
  header.type = buffer_[position_];
  if (std::string_view("+-:$*").find(header.type) == std::string_view::npos) broken_ = true;
  if (broken_) return std::nullopt;

  const std::size_t end = buffer_.find('\n', position_ + searched_);
  if (end == std::string::npos) {
    searched_ = unparsed_size();
    return std::nullopt;
  }
  header.text = buffer_.substr(position_ + 1, end - position_ - 1);
  std::erase(header.text, '\r');
  if (header.text.empty()) {
    broken_ = true;
    return std::nullopt;
  }
  position_ = end + 1;
  searched_ = 0;

  if (header.type == '+' || header.type == '-') return header;
  header.integer = boost::lexical_cast<std::int64_t>(header.text);
  if (header.type == ':') return header;
  if (header.integer < -1) throw ConnectionError("Invalid length in redis reply: " + header.text);
  if (header.integer == -1) {
    Message nil;
    nil.integer = -1;
    return nil;
  }
  return header;
}

}  // namespace quorin::redis
