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

enum class Kind { kNone, kText, kNumber };

Kind KindOf(char type) {
  switch (type) {
    case '+':
    case '-':
      return Kind::kText;
    case ':':
    case '$':
    case '*':
      return Kind::kNumber;
    default:
      return Kind::kNone;
  }
}

// The value of the decimal digits from `next` on, at most eighteen of them, which cannot overflow; `next` is moved past
// them.
[[gnu::always_inline]] inline std::int64_t ReadDigits(const char*& next, const char* end) {
  std::int64_t value = 0;
  for (const char* const most = next + std::min<std::ptrdiff_t>(end - next, 18);
       next < most && *next >= '0' && *next <= '9'; ++next) {
    value = value * 10 + (*next - '0');
  }
  return value;
}

// The value of plain digits, with an optional minus; none for anything else.
std::optional<std::int64_t> PlainInteger(std::string_view digits) {
  const char* next = digits.data();
  const char* const end = next + digits.size();
  const bool negative = next < end && *next == '-';
  if (negative) ++next;
  const char* const first = next;
  const std::int64_t value = ReadDigits(next, end);
  if (next == first || next != end) return std::nullopt;
  return negative ? -value : value;
}

void AppendQuoted(std::string& out, std::size_t number, std::string_view text) {
  out.append(std::to_string(number)).append(") \"").append(text).append("\"\n");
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

// Inlined: a header is a few bytes, and a call would cost as much as reading them.
[[gnu::always_inline]] inline ReplyParser::Header ReplyParser::ReadHeader(std::size_t at, std::size_t searched) const {
  const Kind kind = KindOf(buffer_[at]);
  if (kind == Kind::kNone) return {.state = Header::kBroken};
  const char* const begin = buffer_.get() + at + 1;
  const char* const end = buffer_.get() + size_;
  // The plain forms first: digits, or a text without a carriage return, then "\r\n". A header that was searched
  // already is not plain, or not whole yet.
  if (searched == 0 && kind == Kind::kNumber) {
    const char* next = begin;
    const bool negative = next < end && *next == '-';
    if (negative) ++next;
    const char* const first = next;
    const std::int64_t value = ReadDigits(next, end);
    if (next != first && end - next >= 2 && next[0] == '\r' && next[1] == '\n') {
      return {Header::kWhole,
              {begin, static_cast<std::size_t>(next - begin)},
              negative ? -value : value,
              static_cast<std::size_t>(next + 2 - buffer_.get())};
    }
  } else if (searched == 0) {
    for (const char *next = begin, *const near = begin + std::min<std::ptrdiff_t>(end - begin, kShortLine);
         next < near && *next != '\n'; ++next) {
      if (*next != '\r') continue;
      if (next != begin && end - next >= 2 && next[1] == '\n') {
        return {Header::kWhole,
                {begin, static_cast<std::size_t>(next - begin)},
                std::nullopt,
                static_cast<std::size_t>(next + 2 - buffer_.get())};
      }
      break;
    }
  }
  const char* const from = buffer_.get() + at + std::max<std::size_t>(searched, 1);
  const void* const found = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
  if (found == nullptr) return {.state = Header::kShort, .end = size_};
  const char* const line_end = static_cast<const char*>(found);
  std::string_view line(begin, static_cast<std::size_t>(line_end - begin));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find('\r') != std::string_view::npos) {
    scratch_ = line;
    std::erase(scratch_, '\r');
    line = scratch_;
  }
  if (line.empty()) return {.state = Header::kBroken};
  return {Header::kWhole, line, kind == Kind::kNumber ? PlainInteger(line) : std::nullopt,
          static_cast<std::size_t>(line_end + 1 - buffer_.get())};
}

std::optional<std::string_view> ReplyParser::WholeBulk(std::size_t& at) const {
  if (at >= size_ || buffer_[at] != '$') return std::nullopt;
  const Header header = ReadHeader(at, 0);
  if (header.state != Header::kWhole || !header.value || *header.value < 0) return std::nullopt;
  const auto length = static_cast<std::uint64_t>(*header.value);
  if (size_ - header.end < length + 2) return std::nullopt;
  at = header.end + static_cast<std::size_t>(length) + 2;
  return Bytes(header.end, static_cast<std::size_t>(length));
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
  const Header header = ReadHeader(at, 0);
  if (header.state != Header::kWhole) return false;
  const char type = buffer_[at];
  std::size_t next = header.end;
  if (type == '+' || type == '-') {
    message.type = type;
    message.text.append(header.line);
    if (type == '-' && !error) error = message.text;
    at = next;
    return true;
  }
  // What raises is read step by step, so that it raises at the same place.
  const std::optional<std::int64_t> number = header.value;
  if (!number || (type != ':' && *number < -1)) return false;
  // A nil keeps no type.
  message.integer = *number;
  if (type == ':') {
    message.type = type;
    message.text.append(header.line);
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
      message.text.append(header.line);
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
  if (unparsed_size() == 0 || broken_) return std::nullopt;
  const Header read = ReadHeader(position_, searched_);
  if (read.state == Header::kBroken) broken_ = true;
  if (read.state != Header::kWhole) {
    if (read.state == Header::kShort) searched_ = read.end - position_;
    return std::nullopt;
  }
  Message header;
  header.type = buffer_[position_];
  position_ = read.end;
  searched_ = 0;

  // A bulk's text is its data, which follow.
  if (header.type != '$') header.text = read.line;
  if (header.type == '+' || header.type == '-') return header;
  // Anything but plain digits is left to boost, which also throws for it.
  header.integer = read.value ? *read.value : boost::lexical_cast<std::int64_t>(read.line);
  if (header.type == ':') return header;
  if (header.integer < -1) throw ConnectionError("Invalid length in redis reply: " + std::string(read.line));
  if (header.integer == -1) {
    Message nil;
    nil.integer = -1;
    return nil;
  }
  if (header.type == '*') header.elements.reserve(static_cast<std::size_t>(std::min(header.integer, kMaxReserved)));
  return header;
}

}  // namespace quorin::redis
