#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorin::redis {

// The server refused a command. The connection is still good.
class ReplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server cannot be reached, went away, fell silent or does not speak RESP.
class ConnectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One reply of the Redis server.
struct Message {
  Message() = default;
  Message(const Message&) = default;
  Message& operator=(const Message&) = default;
  // A moved-from reply is left empty, its type and integer too, so that nothing reads a stale one as a reply.
  Message(Message&& other) noexcept
      : type(std::exchange(other.type, 0)),
        text(std::move(other.text)),
        integer(std::exchange(other.integer, 0)),
        elements(std::move(other.elements)) {
    other.text.clear();
    other.elements.clear();
  }
  Message& operator=(Message&& other) noexcept {
    if (this == &other) return *this;
    type = std::exchange(other.type, 0);
    text = std::move(other.text);
    other.text.clear();
    integer = std::exchange(other.integer, 0);
    elements = std::move(other.elements);
    other.elements.clear();
    return *this;
  }
  ~Message() = default;

  // Reads one reply from the start of the data. Returns the bytes used, or 0 when they hold no whole reply. Throws
  // ReplyError for an error reply, boost::bad_lexical_cast for a bad number, ConnectionError for an impossible length.
  unsigned Parse(const char* data, unsigned length);

  std::string Print() const;
  bool IsNil() const { return type == 0; }

  char type = 0;             // '+' status, '-' error, ':' integer, '$' bulk, '*' array, 0 nil
  std::string text;          // of an integer or an array: the digits of its header
  std::int64_t integer = 0;  // of a bulk or an array: its length; -1 for nil
  std::vector<Message> elements;
};

// A message of a subscription: "message" with its channel and text, or "pmessage" with the pattern too.
struct PushMessage {
  std::optional<std::string_view> pattern;
  std::string_view channel;
  std::string_view text;

  // The same as Message::Print of the reply that carries it.
  std::string Print() const;
};

// The message of a subscription that a reply carries, if it carries one. The views are into the reply.
std::optional<PushMessage> AsPushMessage(const Message& reply);

// Turns a byte stream into replies. It resumes where it stopped, so the work is linear in the bytes received however
// they are cut up.
class ReplyParser {
 public:
  struct Reply {
    Message message;
    std::optional<std::string> error;  // the first error in the reply, at any depth
  };

  void Feed(std::string_view bytes);

  // Room for at least `least` more bytes at the end of the stream, to be written in place; Commit then adds those
  // that were written. Nothing else may happen in between.
  std::span<char> Room(std::size_t least);
  void Commit(std::size_t written);

  // Reads the next reply when it is the message of a subscription, has come whole and in the plain form, and `take`
  // returns true for it. The views that `take` sees last until it returns. False, having read nothing, otherwise:
  // Next reads the same reply as ever.
  template <typename Take>
  bool NextPush(Take&& take) {
    std::size_t end = 0;
    const std::optional<PushMessage> push = PeekPush(end);
    if (!push || !take(*push)) return false;
    position_ = end;
    return true;
  }

  // The next whole reply, if there is one. Throws as Message::Parse does, except for error replies.
  std::optional<Reply> Next();
  // The same into a reply that is still empty. False, with the reply left empty, when there is none.
  bool Next(Reply& reply);

  // The stream holds something that no further bytes can turn into a reply.
  bool broken() const { return broken_; }
  std::size_t unparsed_size() const { return size_ - position_; }

  // An error met in a reply whose remaining elements are still to come.
  const std::optional<std::string>& pending_error() const { return error_; }

 private:
  // The header line of a reply: its type byte, then the text up to the first line feed. A carriage return is no part
  // of it, wherever it stands; both readings take headers from here alone, so that they read the same.
  struct Header {
    enum State { kWhole, kShort, kBroken };
    State state = kShort;
    std::string_view line;              // into the stream, or into scratch_
    std::optional<std::int64_t> value;  // of a number header that holds plain digits
    std::size_t end = 0;                // past the line feed; while short, how far it holds none
  };
  // The header at `at`, of which the bytes up to `searched` are known to hold no line feed. Its line lasts until the
  // next call.
  Header ReadHeader(std::size_t at, std::size_t searched) const;
  // Reads a reply that has come whole, and that raises nothing, from `at` into an empty message, and moves `at` past
  // it. Returns false, having moved nothing, for anything else.
  bool ReadWhole(std::size_t& at, Message& message, std::optional<std::string>& error, std::size_t depth) const;
  // The data of the bulk at `at` when it has come whole, and `at` moved past it.
  std::optional<std::string_view> WholeBulk(std::size_t& at) const;
  std::optional<PushMessage> PeekPush(std::size_t& end) const;
  std::optional<Message> NextElement();
  std::optional<Message> NextHeader();
  std::string_view Bytes(std::size_t from, std::size_t count) const { return {buffer_.get() + from, count}; }

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  std::size_t searched_ = 0;     // bytes behind position_ known to hold no line end
  std::optional<Message> bulk_;  // a bulk whose data are still to come
  std::vector<Message> arrays_;  // the unfinished arrays, outermost first
  std::optional<std::string> error_;
  bool broken_ = false;
  mutable std::string scratch_;  // a header line without its stray carriage returns
};

}  // namespace quorin::redis
