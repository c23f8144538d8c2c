#include "quorin/json.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <locale>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "quorin/files/read.hpp"

namespace quorin {

// ---- JsonText

JsonText::JsonText(std::string_view text) {
  if (text.size() <= kInline) {
    std::memcpy(bytes_, text.data(), text.size());
    bytes_[text.size()] = '\0';
    bytes_[kInline] = static_cast<char>(kInline - text.size());
    return;
  }
  if (text.size() > std::numeric_limits<std::uint32_t>::max() - 1) throw std::length_error("JSON text too long");
  char* heap = new char[text.size() + 1];
  std::memcpy(heap, text.data(), text.size());
  heap[text.size()] = '\0';
  const auto size = static_cast<std::uint32_t>(text.size());
  std::memcpy(bytes_, &heap, sizeof heap);
  std::memcpy(bytes_ + sizeof heap, &size, sizeof size);
  bytes_[kInline] = static_cast<char>(kOnHeap);
}

JsonText& JsonText::operator=(JsonText&& other) noexcept {
  if (this != &other) {
    Release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.SetEmpty();
  }
  return *this;
}

JsonText& JsonText::operator=(std::string_view text) {
  // The text may lie inside this one, so it is copied before this one lets go.
  JsonText copy(text);
  return *this = std::move(copy);
}

void JsonText::Release() noexcept {
  if (IsHeap()) delete[] HeapPointer();
  SetEmpty();
}

std::ostream& operator<<(std::ostream& out, const JsonText& text) { return out << text.view(); }

// ---- Errors

JsonBadPath::JsonBadPath(std::string_view path) : JsonError("No such node (" + std::string(path) + ")"), path_(path) {}

namespace {

std::string ParseErrorText(const std::string& message, const std::string& filename, unsigned long line) {
  std::string text = filename.empty() ? "<unspecified file>" : filename;
  if (line > 0) text += "(" + std::to_string(line) + ")";
  return text + ": " + message;
}

}  // namespace

JsonParseError::JsonParseError(const std::string& message, const std::string& filename, unsigned long line)
    : JsonError(ParseErrorText(message, filename, line)), message_(message), filename_(filename), line_(line) {}

std::string JsonBadDataText(const char* type_name) {
  return std::string("conversion of data to type \"") + type_name + "\" failed";
}

// ---- Conversions

namespace {

// The stream way, which decides every text that the quick ways below leave alone.
template <class T>
void Extract(std::istream& in, T& value) {
  if constexpr (std::is_same_v<T, char>) {
    in.unsetf(std::ios_base::skipws);
    in >> value;
    return;
  } else if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>) {
    using Wide = std::conditional_t<std::is_same_v<T, signed char>, int, unsigned>;
    Wide wide;
    in >> wide;
    if (wide > std::numeric_limits<T>::max() || wide < std::numeric_limits<T>::min()) {
      in.clear();
      value = 0;
      in.setstate(std::ios_base::badbit);
      return;
    }
    value = static_cast<T>(wide);
  } else if constexpr (std::is_same_v<T, bool>) {
    in >> value;
    if (in.fail()) {
      in.clear();
      in.setf(std::ios_base::boolalpha);
      in >> value;
    }
  } else {
    in >> value;
  }
  if (!in.eof()) in >> std::ws;
}

template <class T>
std::optional<T> ReadByStream(std::string_view text) {
  std::istringstream in{std::string(text)};
  in.imbue(std::locale());
  T value;
  Extract(in, value);
  if (in.fail() || in.bad() || in.get() != std::char_traits<char>::eof()) return std::nullopt;
  return value;
}

// Plain decimal digits with an optional minus, short enough not to overflow: the form nearly every number has.
std::optional<long long> PlainInteger(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  long long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace

template <class T>
std::optional<T> JsonRead(std::string_view text) {
  if constexpr (std::is_same_v<T, bool>) {
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char>) {
    // A minus before an unsigned number wraps it round in the stream's reading; that case is left to the stream.
    if (const std::optional<long long> number = PlainInteger(text);
        number && (std::is_signed_v<T> || *number >= 0) &&
        (std::is_signed_v<T> ? *number >= static_cast<long long>(std::numeric_limits<T>::min()) : true) &&
        static_cast<unsigned long long>(*number) <= static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
      return static_cast<T>(*number);
    }
  }
  return ReadByStream<T>(text);
}

template <class T>
std::string JsonWrite(const T& value) {
  std::ostringstream out;
  out.imbue(std::locale());
  if constexpr (std::is_same_v<T, bool>) {
    out.setf(std::ios_base::boolalpha);
    out << value;
  } else if constexpr (std::is_floating_point_v<T>) {
    out.precision(std::numeric_limits<T>::max_digits10);
    out << value;
  } else if constexpr (std::is_same_v<T, signed char>) {
    out << static_cast<int>(value);
  } else if constexpr (std::is_same_v<T, unsigned char>) {
    out << static_cast<unsigned>(value);
  } else {
    out << value;
  }
  if (!out) throw JsonBadData(std::string("conversion of type \"") + typeid(T).name() + "\" to data failed");
  return out.str();
}

#define QUORIN_JSON_CONVERSIONS(T)                         \
  template std::optional<T> JsonRead<T>(std::string_view); \
  template std::string JsonWrite<T>(const T&);
QUORIN_JSON_CONVERSIONS(bool)
QUORIN_JSON_CONVERSIONS(char)
QUORIN_JSON_CONVERSIONS(signed char)
QUORIN_JSON_CONVERSIONS(unsigned char)
QUORIN_JSON_CONVERSIONS(short)
QUORIN_JSON_CONVERSIONS(unsigned short)
QUORIN_JSON_CONVERSIONS(int)
QUORIN_JSON_CONVERSIONS(unsigned)
QUORIN_JSON_CONVERSIONS(long)
QUORIN_JSON_CONVERSIONS(unsigned long)
QUORIN_JSON_CONVERSIONS(long long)
QUORIN_JSON_CONVERSIONS(unsigned long long)
QUORIN_JSON_CONVERSIONS(float)
QUORIN_JSON_CONVERSIONS(double)
QUORIN_JSON_CONVERSIONS(long double)
#undef QUORIN_JSON_CONVERSIONS

// ---- The tree

static_assert(alignof(JsonEntry) <= 8, "the children must be aligned after the block's header");

Json::Block* Json::NewBlock(std::uint32_t capacity) {
  if (capacity == 0) return nullptr;
  void* memory = ::operator new (kHeader + sizeof(JsonEntry) * std::size_t{capacity});
  return new (memory) Block{0, capacity};
}

Json::Json(const Json& other) : data_(other.data_), block_(NewBlock(static_cast<std::uint32_t>(other.size()))) {
  try {
    for (const JsonEntry& entry : other) {
      new (end()) JsonEntry(entry);
      ++block_->size;
    }
  } catch (...) {
    Destroy();
    throw;
  }
}

Json::Json(Json&& other) noexcept : data_(std::move(other.data_)), block_(std::exchange(other.block_, nullptr)) {}

Json& Json::operator=(const Json& other) {
  if (this != &other) {
    Json copy(other);
    swap(copy);
  }
  return *this;
}

Json& Json::operator=(Json&& other) noexcept {
  if (this != &other) {
    // The other may be a child of this one, so it is taken out before this one's children go.
    Json taken(std::move(other));
    swap(taken);
  }
  return *this;
}

Json::~Json() { Destroy(); }

void Json::Destroy() noexcept {
  if (block_ == nullptr) return;
  for (JsonEntry* entry = end(); entry != begin();) (--entry)->~JsonEntry();
  ::operator delete(block_);
  block_ = nullptr;
}

void Json::swap(Json& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(block_, other.block_);
}

void Json::clear() {
  Destroy();
  data_ = JsonText();
}

void Json::Reserve(std::uint32_t capacity) {
  if (capacity <= Capacity()) return;
  Block* moved = NewBlock(capacity);
  JsonEntry* to = Entries(moved);
  for (JsonEntry& entry : *this) {
    new (to++) JsonEntry(std::move(entry));
    entry.~JsonEntry();
  }
  moved->size = static_cast<std::uint32_t>(size());
  ::operator delete(block_);
  block_ = moved;
}

Json::iterator Json::push_back(const value_type& entry) { return push_back(JsonEntry(entry)); }

Json::iterator Json::push_back(value_type&& entry) {
  const std::uint32_t capacity = Capacity();
  if (size() == std::numeric_limits<std::uint32_t>::max()) throw std::length_error("JSON node too large");
  // The entry may be one of the children, so it moves out before they do.
  JsonEntry taken(std::move(entry));
  if (size() == capacity) Reserve(capacity < 4 ? 4 : capacity > 0x7FFFFFFF ? 0xFFFFFFFF : capacity * 2);
  new (end()) JsonEntry(std::move(taken));
  ++block_->size;
  return end() - 1;
}

Json::size_type Json::erase(std::string_view key_text) {
  // The key may be that of a child, which the children moving down overwrite.
  const std::string key(key_text);
  JsonEntry* kept = begin();
  for (JsonEntry& entry : *this) {
    if (entry.first == key) continue;
    if (kept != &entry) *kept = std::move(entry);
    ++kept;
  }
  const size_type erased = static_cast<size_type>(end() - kept);
  for (; end() != kept; --block_->size) (end() - 1)->~JsonEntry();
  return erased;
}

Json::size_type Json::count(std::string_view key) const {
  size_type found = 0;
  for (const JsonEntry& entry : *this) found += entry.first == key ? 1 : 0;
  return found;
}

Json::iterator Json::find(std::string_view key) {
  for (JsonEntry& entry : *this) {
    if (entry.first == key) return &entry;
  }
  return end();
}

Json::const_iterator Json::find(std::string_view key) const { return const_cast<Json*>(this)->find(key); }

// A path is taken apart at each '.'; one that ends in '.' has no empty key at its end, one that starts with it does.
Json* Json::Walk(std::string_view path) const {
  const Json* node = this;
  while (!path.empty()) {
    const std::size_t separator = path.find('.');
    const std::string_view key = path.substr(0, separator);
    path = separator == std::string_view::npos ? std::string_view() : path.substr(separator + 1);
    const const_iterator child = node->find(key);
    if (child == node->end()) return nullptr;
    node = &child->second;
  }
  return const_cast<Json*>(node);
}

Json& Json::get_child(std::string_view path) {
  if (Json* child = Walk(path)) return *child;
  throw JsonBadPath(path);
}

const Json& Json::get_child(std::string_view path) const { return const_cast<Json*>(this)->get_child(path); }

Json& Json::get_child(std::string_view path, Json& fallback) {
  Json* child = Walk(path);
  return child != nullptr ? *child : fallback;
}

const Json& Json::get_child(std::string_view path, const Json& fallback) const {
  const Json* child = Walk(path);
  return child != nullptr ? *child : fallback;
}

// Goes down to the parent of the path's last key, adding what is missing, and leaves that key in `path`.
Json& Json::ForcePath(std::string_view& path) {
  Json* node = this;
  for (std::size_t separator; (separator = path.find('.')) != std::string_view::npos;) {
    const std::string_view key = path.substr(0, separator);
    path.remove_prefix(separator + 1);
    iterator child = node->find(key);
    if (child == node->end()) child = node->push_back(JsonEntry(key, Json()));
    node = &child->second;
  }
  return *node;
}

// The path may be a text of this tree, whose blocks move as nodes are added, and whose nodes go as they are replaced.
Json& Json::put_child(std::string_view path_text, const Json& child) {
  const std::string whole(path_text);
  std::string_view path = whole;
  Json copy(child);
  Json& parent = ForcePath(path);
  const iterator found = parent.find(path);
  if (found != parent.end()) {
    found->second = std::move(copy);
    return found->second;
  }
  return parent.push_back(JsonEntry(path, std::move(copy)))->second;
}

Json& Json::add_child(std::string_view path_text, const Json& child) {
  const std::string whole(path_text);
  std::string_view path = whole;
  Json copy(child);
  Json& parent = ForcePath(path);
  return parent.push_back(JsonEntry(path, std::move(copy)))->second;
}

bool operator==(const Json& a, const Json& b) {
  if (a.data_ != b.data_ || a.size() != b.size()) return false;
  for (auto one = a.begin(), other = b.begin(); one != a.end(); ++one, ++other) {
    if (one->first != other->first || !(one->second == other->second)) return false;
  }
  return true;
}

// ---- Reading

// Gives the tree its nodes, each block of children at its final size.
class JsonBuilder {
 public:
  static void Adopt(Json& node, JsonEntry* begin, JsonEntry* end) {
    node.block_ = Json::NewBlock(static_cast<std::uint32_t>(end - begin));
    for (; begin != end; ++begin, ++node.block_->size) new (node.end()) JsonEntry(std::move(*begin));
  }
};

namespace {

// Deeper than any configuration goes, and shallow enough that freeing the tree, which recurses, stays on the stack.
constexpr std::size_t kDeepest = 1000;

// The bytes of a text, or of a file read a block at a time.
class Source {
 public:
  explicit Source(std::string_view text) : cur_(text.data()), end_(text.data() + text.size()) {}
  Source(int fd, const std::string& filename) : filename_(filename), fd_(fd), block_(new char[kBlock]) {
    cur_ = end_ = block_.get();
  }

  // The next byte, or -1 at the end.
  int Peek() {
    if (cur_ == end_ && !Refill()) return -1;
    return static_cast<unsigned char>(*cur_);
  }
  void Next() {
    if (*cur_ == '\n') ++line_;
    ++cur_;
  }
  bool Have(char c) {
    if (Peek() != static_cast<unsigned char>(c)) return false;
    Next();
    return true;
  }
  void Expect(char c, const char* message) {
    if (!Have(c)) Fail(message);
  }

  // A run of plain bytes of a string, within what has been read.
  std::string_view PlainRun() {
    const char* start = cur_;
    while (cur_ != end_) {
      const auto c = static_cast<unsigned char>(*cur_);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++cur_;
    }
    return {start, static_cast<std::size_t>(cur_ - start)};
  }

  [[noreturn]] void Fail(const char* message) const { throw JsonParseError(message, filename_, line_); }

  void SkipIntroduction() {
    // What looks like a byte order mark is three bytes that are passed over, whatever they are.
    if (Peek() != 0xEF) return;
    for (int count = 0; count < 3 && Peek() != -1; ++count) ++cur_;
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  bool Refill() {
    if (fd_ < 0) return false;
    ssize_t got;
    do {
      got = ::read(fd_, block_.get(), kBlock);
    } while (got < 0 && errno == EINTR);
    // A read that fails is a fault of its own: the bytes before it would only be judged as a JSON cut short.
    if (got < 0) {
      throw JsonParseError("cannot read file: " + std::error_code(errno, std::generic_category()).message(), filename_,
                           0);
    }
    if (got == 0) {
      fd_ = -1;
      return false;
    }
    cur_ = block_.get();
    end_ = cur_ + got;
    return true;
  }

  std::string filename_;
  int fd_ = -1;
  std::unique_ptr<char[]> block_;
  const char* cur_;
  const char* end_;
  unsigned long line_ = 1;
};

class Parser {
 public:
  explicit Parser(Source& source) : in_(source) {}

  Json Parse() {
    in_.SkipIntroduction();
    JsonText key;
    for (;;) {
      Json value;
      SkipSpace();
      const int c = in_.Peek();
      if (c == '{' || c == '[') {
        in_.Next();
        if (frames_.size() == kDeepest) in_.Fail("too deeply nested");
        frames_.push_back({c == '{', std::move(key), entries_.size()});
        SkipSpace();
        if (!in_.Have(c == '{' ? '}' : ']')) {
          if (c == '{') key = Key();
          continue;
        }
        value = Close();
        key = std::move(frames_.back().key);
        frames_.pop_back();
      } else {
        value = Json();
        Scalar(value.data());
      }
      // A value is complete: it goes to its parent, which may then be complete as well.
      for (;;) {
        if (frames_.empty()) {
          SkipSpace();
          if (in_.Peek() != -1) in_.Fail("garbage after data");
          return value;
        }
        entries_.emplace_back(std::move(key), std::move(value));
        Frame& frame = frames_.back();
        SkipSpace();
        if (in_.Have(',')) {
          key = frame.object ? Key() : JsonText();
          break;
        }
        if (frame.object) {
          in_.Expect('}', "expected '}' or ','");
        } else {
          in_.Expect(']', "expected ']' or ','");
        }
        value = Close();
        key = std::move(frame.key);
        frames_.pop_back();
      }
    }
  }

 private:
  struct Frame {
    bool object;
    JsonText key;       // of this node in its parent
    std::size_t first;  // its first child in entries_
  };

  Json Close() {
    Json node;
    const std::size_t first = frames_.back().first;
    JsonBuilder::Adopt(node, entries_.data() + first, entries_.data() + entries_.size());
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(first), entries_.end());
    return node;
  }

  void SkipSpace() {
    for (int c; (c = in_.Peek()) == ' ' || c == '\t' || c == '\n' || c == '\r';) in_.Next();
  }

  JsonText Key() {
    SkipSpace();
    if (in_.Peek() != '"') in_.Fail("expected key string");
    String();
    SkipSpace();
    in_.Expect(':', "expected ':'");
    return JsonText(text_);
  }

  void Scalar(JsonText& data) {
    switch (in_.Peek()) {
      case '"':
        String();
        break;
      case 't':
        Word("true", "expected 'true'");
        break;
      case 'f':
        Word("false", "expected 'false'");
        break;
      case 'n':
        Word("null", "expected 'null'");
        break;
      default:
        Number();
    }
    data = JsonText(text_);
  }

  void Word(const char* word, const char* message) {
    in_.Next();
    for (const char* c = word + 1; *c != '\0'; ++c) in_.Expect(*c, message);
    text_ = word;
  }

  void Number() {
    text_.clear();
    const bool negative = Take([](int c) { return c == '-'; });
    if (!Take([](int c) { return c == '0'; })) {
      if (!Take([](int c) { return c >= '1' && c <= '9'; }))
        in_.Fail(negative ? "expected digits after -" : "expected value");
      Digits();
    }
    if (Take([](int c) { return c == '.'; })) {
      if (!Take(IsDigit)) in_.Fail("need at least one digit after '.'");
      Digits();
    }
    if (Take([](int c) { return c == 'e' || c == 'E'; })) {
      Take([](int c) { return c == '+' || c == '-'; });
      if (!Take(IsDigit)) in_.Fail("need at least one digit in exponent");
      Digits();
    }
  }

  static bool IsDigit(int c) { return c >= '0' && c <= '9'; }
  void Digits() {
    while (Take(IsDigit)) {
    }
  }
  template <class Predicate>
  bool Take(Predicate is) {
    const int c = in_.Peek();
    if (!is(c)) return false;
    text_ += static_cast<char>(c);
    in_.Next();
    return true;
  }

  // After the opening quote is seen; the text goes to text_.
  void String() {
    in_.Next();
    text_.clear();
    for (;;) {
      text_ += in_.PlainRun();
      const int c = in_.Peek();
      if (c == -1) in_.Fail("unterminated string");
      if (c == '"') break;
      if (c == '\\') {
        in_.Next();
        Escape();
      } else {
        CodePoint(c);
      }
    }
    in_.Next();
  }

  // One character of UTF-8, as it stands, or of a control character, which is refused.
  void CodePoint(int lead) {
    static constexpr signed char kTrailing[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 1, 2, 2, 3, -1};
    const int trailing = lead < 0x80 ? (lead < 0x20 ? -1 : 0) : kTrailing[(lead & 0x7F) >> 3];
    if (trailing < 0) in_.Fail("invalid code sequence");
    text_ += static_cast<char>(lead);
    in_.Next();
    for (int count = 0; count < trailing; ++count) {
      const int c = in_.Peek();
      if (c == -1 || (c & 0xC0) != 0x80) in_.Fail("invalid code sequence");
      text_ += static_cast<char>(c);
      in_.Next();
    }
  }

  void Escape() {
    static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
    const int c = in_.Peek();
    if (const std::size_t index = c < 0 ? std::string_view::npos : kFrom.find(static_cast<char>(c));
        index != std::string_view::npos) {
      in_.Next();
      text_ += kTo[index];
      return;
    }
    if (c != 'u') in_.Fail("invalid escape sequence");
    in_.Next();
    unsigned code = HexQuad();
    if ((code & 0xFC00) == 0xDC00) in_.Fail("invalid codepoint, stray low surrogate");
    if ((code & 0xFC00) == 0xD800) {
      in_.Expect('\\', "invalid codepoint, stray high surrogate");
      in_.Expect('u', "expected codepoint reference after high surrogate");
      const unsigned low = HexQuad();
      if ((low & 0xFC00) != 0xDC00) in_.Fail("expected low surrogate after high surrogate");
      code = 0x10000 + (((code & 0x3FF) << 10) | (low & 0x3FF));
    }
    Utf8(code);
  }

  unsigned HexQuad() {
    unsigned code = 0;
    for (int count = 0; count < 4; ++count) {
      const int c = in_.Peek();
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (digit < 0) in_.Fail("invalid escape sequence");
      code = code * 16 + static_cast<unsigned>(digit);
      in_.Next();
    }
    return code;
  }

  void Utf8(unsigned code) {
    const auto put = [this](unsigned byte) { text_ += static_cast<char>(byte); };
    if (code <= 0x7F) {
      put(code);
    } else if (code <= 0x7FF) {
      put(0xC0 | (code >> 6));
      put(0x80 | (code & 0x3F));
    } else if (code <= 0xFFFF) {
      put(0xE0 | (code >> 12));
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    } else {
      put(0xF0 | (code >> 18));
      put(0x80 | ((code >> 12) & 0x3F));
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    }
  }

  Source& in_;
  std::vector<Frame> frames_;
  std::vector<JsonEntry> entries_;  // the children of every open node, the innermost last
  std::string text_;                // the string or number being read
};

}  // namespace

Json ParseJson(std::string_view text) {
  Source source(text);
  return Parser(source).Parse();
}

Json ReadJsonFile(const std::string& path) {
  // Far beyond the configuration of the largest gateway, which is streamed, never held whole.
  constexpr std::size_t kLargestFile = 256 * 1024 * 1024;
  int fd = -1;
  try {
    fd = files::OpenRegular(path, kLargestFile).release();
  } catch (const files::Refused& refusal) {
    throw JsonParseError(refusal.reason(), path, 0);
  }
  if (fd < 0) throw JsonParseError("cannot open file", path, 0);
  Source source(fd, path);
  try {
    Json root = Parser(source).Parse();
    ::close(fd);
    return root;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace quorin
