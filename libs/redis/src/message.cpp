#include "quorin/redis/message.hpp"

#include <algorithm>
#include <boost/lexical_cast.hpp>
#include <cstring>
#include <utility>

namespace quorin::redis {
namespace {

// Copying, printing and destroying a reply recurse once per level. Redis's own replies have a handful.
constexpr std::size_t kMaxDepth = 1000;

// Room made at once for the elements of an array: enough for the replies that come by the thousand, little for a
// length that the data may never fill.
constexpr std::int64_t kMaxReserved = 16;

bool IsFull(const Message& array) { return std::cmp_equal(array.elements.size(), array.integer); }

// Arrays nested deeper than this are left to the step-by-step reading.
constexpr std::size_t kMaxQuickDepth = 8;

// The least bytes an element takes, as in "+x\r\n".
constexpr std::size_t kLeastElementSize = 4;

// The value of plain digits, with an optional minus; none for anything else.
std::optional<std::int64_t> PlainInteger(std::string_view digits) {
  const bool negative = !digits.empty() && digits.front() == '-';
  const std::string_view magnitude = digits.substr(negative ? 1 : 0);
  // Eighteen digits cannot overflow.
  if (magnitude.empty() || magnitude.size() > 18 ||
      !std::all_of(magnitude.begin(), magnitude.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char digit : magnitude) value = value * 10 + (digit - '0');
  return negative ? -value : value;
}

// Anything but plain digits is left to boost, which also throws for it.
std::int64_t ToInteger(std::string_view digits) {
  if (const std::optional<std::int64_t> value = PlainInteger(digits)) return *value;
  return boost::lexical_cast<std::int64_t>(digits);
}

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
  // A reply that has come whole is read in one go. One that has not, or that needs a closer look, is read step by
  // step; the quick reading is not tried again before that reply is over, so no byte is looked at more than twice.
  if (arrays_.empty() && !bulk_ && searched_ == 0 && !broken_ && !error_) {
    Reply reply;
    std::size_t end = position_;
    if (ReadWhole(end, reply.message, reply.error, 0)) {
      position_ = end;
      return reply;
    }
  }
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

std::optional<std::string_view> ReplyParser::WholeLine(std::size_t at) const {
  const char* const begin = buffer_.data() + at + 1;
  const void* const end = std::memchr(begin, '\n', buffer_.size() - at - 1);
  if (end == nullptr) return std::nullopt;
  std::string_view line(begin, static_cast<std::size_t>(static_cast<const char*>(end) - begin));
  if (line.size() < 2 || line.back() != '\r') return std::nullopt;
  line.remove_suffix(1);
  if (line.find('\r') != std::string_view::npos) return std::nullopt;
  return line;
}

bool ReplyParser::ReadWhole(std::size_t& at, Message& message, std::optional<std::string>& error,
                            std::size_t depth) const {
  if (at >= buffer_.size()) return false;
  const char type = buffer_[at];
  const std::optional<std::string_view> line = WholeLine(at);
  if (!line) return false;
  std::size_t next = at + line->size() + 3;
  if (type == '+' || type == '-') {
    message.type = type;
    message.text = *line;
    if (type == '-' && !error) error = message.text;
    at = next;
    return true;
  }
  const std::optional<std::int64_t> number = PlainInteger(*line);
  if (!number || (type != ':' && *number < -1) || (type != ':' && type != '$' && type != '*')) return false;
  // A nil keeps no type.
  message.integer = *number;
  if (type == ':') {
    message.type = type;
    message.text = *line;
  } else if (*number != -1) {
    message.type = type;
    if (type == '$') {
      const auto size = static_cast<std::size_t>(*number);
      if (buffer_.size() - next < size + 2) return false;
      message.text.assign(buffer_, next, size);
      next += size + 2;
    } else {
      const auto count = static_cast<std::size_t>(*number);
      if (depth == kMaxQuickDepth || (buffer_.size() - next) / kLeastElementSize < count) return false;
      message.text = *line;
      message.elements.resize(count);
      for (Message& element : message.elements) {
        if (!ReadWhole(next, element, error, depth + 1)) return false;
      }
    }
  }
  at = next;
  return true;
}

std::optional<Message> ReplyParser::NextElement() {
  if (!bulk_) {
    std::optional<Message> header = NextHeader();
    if (!header || header->type != '$') return header;
    bulk_ = std::move(header);
  }
  const auto size = static_cast<std::size_t>(bulk_->integer);
  if (unparsed_size() < static_cast<std::uint64_t>(bulk_->integer) + 2) return std::nullopt;
  bulk_->text.assign(buffer_, position_, size);
  position_ += size + 2;
  return std::exchange(bulk_, std::nullopt);
}

std::optional<Message> ReplyParser::NextHeader() {
  if (unparsed_size() == 0) return std::nullopt;
  Message header;
  header.type = buffer_[position_];
  if (std::string_view("+-:$*").find(header.type) == std::string_view::npos) broken_ = true;
  if (broken_) return std::nullopt;

  const char* const searched = buffer_.data() + position_ + searched_;
  const void* const found = std::memchr(searched, '\n', unparsed_size() - searched_);
  if (found == nullptr) {
    searched_ = unparsed_size();
    return std::nullopt;
  }
  const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
  std::string_view line(buffer_.data() + position_ + 1, end - position_ - 1);
  // A carriage return is no part of the line, wherever it stands.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string cleaned;
  if (line.find('\r') != std::string_view::npos) {
    cleaned = line;
    std::erase(cleaned, '\r');
    line = cleaned;
  }
  if (line.empty()) {
    broken_ = true;
    return std::nullopt;
  }
  position_ = end + 1;
  searched_ = 0;

  // A bulk's text is its data, which follow.
  if (header.type != '$') header.text = line;
  if (header.type == '+' || header.type == '-') return header;
  header.integer = ToInteger(line);
  if (header.type == ':') return header;
  if (header.integer < -1) throw ConnectionError("Invalid length in redis reply: " + std::string(line));
  if (header.integer == -1) {
    Message nil;
    nil.integer = -1;
    return nil;
  }
  if (header.type == '*') header.elements.reserve(static_cast<std::size_t>(std::min(header.integer, kMaxReserved)));
  return header;
}

}  // namespace quorin::redis
