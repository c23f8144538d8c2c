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

// A buffer that a long reply made larger than this is given back once it has been read.
constexpr std::size_t kKeptCapacity = 64 * 1024;

// Header lines are a few bytes long: for them a loop costs less than a call of memchr.
constexpr std::size_t kShortLine = 32;

// The value of plain digits, with an optional minus; none for anything else.
std::optional<std::int64_t> PlainInteger(std::string_view digits) {
  const bool negative = !digits.empty() && digits.front() == '-';
  const std::string_view magnitude = digits.substr(negative ? 1 : 0);
  // Eighteen digits cannot overflow.
  if (magnitude.empty() || magnitude.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char digit : magnitude) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + (digit - '0');
  }
  return negative ? -value : value;
}

void AppendQuoted(std::string& out, std::size_t number, std::string_view text) {
  out.append(std::to_string(number)).append(") \"").append(text).append("\"\n");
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

std::string PushMessage::Print() const {
  std::string printed;
  std::size_t number = 0;
  AppendQuoted(printed, ++number, pattern ? "pmessage" : "message");
  if (pattern) AppendQuoted(printed, ++number, *pattern);
  AppendQuoted(printed, ++number, channel);
  AppendQuoted(printed, ++number, text);
  return printed;
}

std::optional<PushMessage> AsPushMessage(const Message& reply) {
  const std::vector<Message>& fields = reply.elements;
  if (fields.size() == 3 && fields[0].text == "message")
    return PushMessage{std::nullopt, fields[1].text, fields[2].text};
  if (fields.size() == 4 && fields[0].text == "pmessage")
    return PushMessage{fields[1].text, fields[2].text, fields[3].text};
  return std::nullopt;
}

void ReplyParser::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(Room(bytes.size()).data(), bytes.data(), bytes.size());
  Commit(bytes.size());
}

std::span<char> ReplyParser::Room(std::size_t least) {
  if (position_ == size_) {
    position_ = size_ = 0;
    if (capacity_ > kKeptCapacity && least <= kKeptCapacity) {
      buffer_.reset();
      capacity_ = 0;
    }
  }
  if (capacity_ - size_ < least) {
    // What is read already goes; the rest moves to the front, into a larger buffer when it has to.
    const std::size_t unread = size_ - position_;
    if (unread + least <= capacity_) {
      std::memmove(buffer_.get(), buffer_.get() + position_, unread);
    } else {
      const std::size_t capacity = std::max(capacity_ * 2, unread + least);
      auto larger = std::make_unique_for_overwrite<char[]>(capacity);
      if (unread > 0) std::memcpy(larger.get(), buffer_.get() + position_, unread);
      buffer_ = std::move(larger);
      capacity_ = capacity;
    }
    position_ = 0;
    size_ = unread;
  }
  return {buffer_.get() + size_, capacity_ - size_};
}

void ReplyParser::Commit(std::size_t written) { size_ += std::min(written, capacity_ - size_); }

std::optional<ReplyParser::Reply> ReplyParser::Next() {
  Reply reply;
  if (!Next(reply)) return std::nullopt;
  return reply;
}

bool ReplyParser::Next(Reply& reply) {
  if (position_ == size_ && arrays_.empty() && !bulk_) return false;
  // A reply that has come whole is read in one go. One that has not, or that needs a closer look, is read step by
  // step; the quick reading is not tried again before that reply is over, so no byte is looked at more than twice.
  if (arrays_.empty() && !bulk_ && searched_ == 0 && !broken_ && !error_) {
    std::size_t end = position_;
    if (ReadWhole(end, reply.message, reply.error, 0)) {
      position_ = end;
      return true;
    }
    reply = {};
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
      if (arrays_.empty()) {
        reply = {std::move(*element), std::exchange(error_, std::nullopt)};
        return true;
      }
      arrays_.back().elements.push_back(std::move(*element));
      if (!IsFull(arrays_.back())) break;
      element = std::move(arrays_.back());
      arrays_.pop_back();
    }
  }
  return false;
}

std::optional<std::string_view> ReplyParser::WholeLine(std::size_t at) const {
  const char* const begin = buffer_.get() + at + 1;
  const char* const end = buffer_.get() + size_;
  // The first carriage return must be the one before the line feed, and the line must not be empty.
  const char* next = begin;
  for (const char* const near = begin + std::min<std::size_t>(end - begin, kShortLine); next < near; ++next) {
    if (*next == '\n') return std::nullopt;
    if (*next == '\r') {
      if (next == begin || next + 1 == end || next[1] != '\n') return std::nullopt;
      return std::string_view(begin, static_cast<std::size_t>(next - begin));
    }
  }
  const void* const found = std::memchr(next, '\n', static_cast<std::size_t>(end - next));
  if (found == nullptr) return std::nullopt;
  std::string_view line(begin, static_cast<std::size_t>(static_cast<const char*>(found) - begin));
  if (line.size() < 2 || line.back() != '\r') return std::nullopt;
  line.remove_suffix(1);
  if (line.find('\r') != std::string_view::npos) return std::nullopt;
  return line;
}

std::optional<std::int64_t> ReplyParser::PlainHeader(std::size_t at, std::string_view& line) const {
  const char* const bytes = buffer_.get();
  const std::size_t begin = at + 1;
  std::size_t next = begin;
  const bool negative = next < size_ && bytes[next] == '-';
  if (negative) ++next;
  const std::size_t digits = next;
  std::int64_t value = 0;
  for (const std::size_t most = std::min(size_, digits + 18); next < most && bytes[next] >= '0' && bytes[next] <= '9';
       ++next) {
    value = value * 10 + (bytes[next] - '0');
  }
  if (next == digits || size_ - next < 2 || bytes[next] != '\r' || bytes[next + 1] != '\n') return std::nullopt;
  line = Bytes(begin, next - begin);
  return negative ? -value : value;
}

std::optional<std::string_view> ReplyParser::WholeBulk(std::size_t& at) const {
  // Just "$<digits>\r\n<data>\r\n"; the general reading takes any other form. Eighteen digits cannot overflow.
  const char* const bytes = buffer_.get();
  if (at >= size_ || bytes[at] != '$') return std::nullopt;
  const std::size_t digits = at + 1;
  std::size_t next = digits;
  std::uint64_t length = 0;
  for (const std::size_t most = std::min(size_, digits + 18); next < most && bytes[next] >= '0' && bytes[next] <= '9';
       ++next) {
    length = length * 10 + static_cast<std::uint64_t>(bytes[next] - '0');
  }
  if (next == digits || size_ - next < 2 || bytes[next] != '\r' || bytes[next + 1] != '\n') return std::nullopt;
  const std::size_t data = next + 2;
  if (size_ - data < length + 2) return std::nullopt;
  at = data + static_cast<std::size_t>(length) + 2;
  return Bytes(data, static_cast<std::size_t>(length));
}

std::optional<PushMessage> ReplyParser::PeekPush(std::size_t& end) const {
  if (!arrays_.empty() || bulk_ || searched_ != 0 || broken_ || error_) return std::nullopt;
  constexpr std::string_view kMessage = "*3\r\n$7\r\nmessage\r\n";
  constexpr std::string_view kPatternMessage = "*4\r\n$8\r\npmessage\r\n";
  const std::string_view unread = Bytes(position_, size_ - position_);
  const bool by_pattern = unread.starts_with(kPatternMessage);
  if (!by_pattern && !unread.starts_with(kMessage)) return std::nullopt;

  std::size_t at = position_ + (by_pattern ? kPatternMessage : kMessage).size();
  PushMessage push;
  if (by_pattern && !(push.pattern = WholeBulk(at))) return std::nullopt;
  const std::optional<std::string_view> channel = WholeBulk(at);
  if (!channel) return std::nullopt;
  const std::optional<std::string_view> text = WholeBulk(at);
  if (!text) return std::nullopt;
  push.channel = *channel;
  push.text = *text;
  end = at;
  return push;
}

bool ReplyParser::ReadWhole(std::size_t& at, Message& message, std::optional<std::string>& error,
                            std::size_t depth) const {
  if (at >= size_) return false;
  const char type = buffer_[at];
  std::string_view line;
  std::optional<std::int64_t> number;
  if (type == ':' || type == '$' || type == '*') number = PlainHeader(at, line);
  if (!number) {
    const std::optional<std::string_view> whole = WholeLine(at);
    if (!whole) return false;
    line = *whole;
  }
  std::size_t next = at + line.size() + 3;
  if (type == '+' || type == '-') {
    message.type = type;
    message.text.append(line);
    if (type == '-' && !error) error = message.text;
    at = next;
    return true;
  }
  if (!number) number = PlainInteger(line);
  if (!number || (type != ':' && *number < -1) || (type != ':' && type != '$' && type != '*')) return false;
  // A nil keeps no type.
  message.integer = *number;
  if (type == ':') {
    message.type = type;
    message.text.append(line);
  } else if (*number != -1) {
    message.type = type;
    if (type == '$') {
      const auto size = static_cast<std::size_t>(*number);
      if (size_ - next < static_cast<std::uint64_t>(*number) + 2) return false;
      message.text.append(buffer_.get() + next, size);
      next += size + 2;
    } else {
      // Compared before the cast, which would cut a count beyond 32 bits down to a small one.
      if (depth == kMaxQuickDepth || std::cmp_less((size_ - next) / kLeastElementSize, *number)) return false;
      const auto count = static_cast<std::size_t>(*number);
      message.text.append(line);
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
  bulk_->text.assign(buffer_.get() + position_, size);
  position_ += size + 2;
  return std::exchange(bulk_, std::nullopt);
}

std::optional<Message> ReplyParser::NextHeader() {
  if (unparsed_size() == 0) return std::nullopt;
  Message header;
  header.type = buffer_[position_];
  if (std::string_view("+-:$*").find(header.type) == std::string_view::npos) broken_ = true;
  if (broken_) return std::nullopt;

  const char* const searched = buffer_.get() + position_ + searched_;
  const void* const found = std::memchr(searched, '\n', unparsed_size() - searched_);
  if (found == nullptr) {
    searched_ = unparsed_size();
    return std::nullopt;
  }
  const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.get());
  std::string_view line(buffer_.get() + position_ + 1, end - position_ - 1);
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
