#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

// The tree that the JSON configuration files are read into. Every value is kept as the text it was written as: a
// number as its digits, true, false and null as those words. An array is a node whose children have empty keys, an
// object one whose children are its members in the file's order, duplicates included. A path names a child of a child
// with '.' between the keys, and takes the first child of each key.
//
// A file of ten thousand signals holds some hundred thousand values, so a node is small: a text of up to 15 bytes is
// kept inside it, and the children of a node lie side by side in one block.
namespace quorin {

// A text that is its own up to 15 bytes, and on the heap beyond that. It ends with a NUL, but may hold one as well.
class JsonText {
 public:
  JsonText() noexcept { SetEmpty(); }
  explicit JsonText(std::string_view text);
  JsonText(const JsonText& other) : JsonText(other.view()) {}
  JsonText(JsonText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.SetEmpty();
  }
  JsonText& operator=(const JsonText& other) { return *this = other.view(); }
  JsonText& operator=(JsonText&& other) noexcept;
  JsonText& operator=(std::string_view text);
  ~JsonText() { Release(); }

  const char* data() const { return IsHeap() ? HeapPointer() : bytes_; }
  const char* c_str() const { return data(); }
  std::size_t size() const { return IsHeap() ? HeapSize() : kInline - static_cast<unsigned char>(bytes_[kInline]); }
  bool empty() const { return size() == 0; }
  std::string_view view() const { return {data(), size()}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return str(); }

  friend bool operator==(const JsonText& text, std::string_view other) { return text.view() == other; }
  friend bool operator==(const JsonText& text, const char* other) { return text.view() == other; }
  friend bool operator==(const JsonText& text, const std::string& other) { return text.view() == other; }
  friend bool operator==(const JsonText& text, const JsonText& other) { return text.view() == other.view(); }
  friend auto operator<=>(const JsonText& text, const JsonText& other) { return text.view() <=> other.view(); }
  friend std::ostream& operator<<(std::ostream& out, const JsonText& text);

 private:
  static constexpr std::size_t kInline = 15;
  static constexpr unsigned char kOnHeap = 0xFF;

  bool IsHeap() const { return static_cast<unsigned char>(bytes_[kInline]) == kOnHeap; }
  char* HeapPointer() const {
    char* pointer = nullptr;
    std::memcpy(&pointer, bytes_, sizeof pointer);
    return pointer;
  }
  std::uint32_t HeapSize() const {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }
  void SetEmpty() noexcept {
    bytes_[0] = '\0';
    bytes_[kInline] = static_cast<char>(kInline);
  }
  void Release() noexcept;

  // Inline: the text, a NUL, and in the last byte how many bytes are left, so that a text of 15 ends with a NUL there.
  // On the heap: the pointer, the size, and kOnHeap in the last byte.
  alignas(void*) char bytes_[kInline + 1];
};

struct JsonEntry;

// What a node's text does not convert to.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A path that leads to no node. The text is "No such node (path)".
class JsonBadPath : public JsonError {
 public:
  explicit JsonBadPath(std::string_view path);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A text that does not convert to the type asked for.
class JsonBadData : public JsonError {
 public:
  using JsonError::JsonError;
};

// A file that is no JSON, or cannot be read. The text is "file(line): message", the line left out when it is 0.
class JsonParseError : public JsonError {
 public:
  JsonParseError(const std::string& message, const std::string& filename, unsigned long line);
  const std::string& message() const { return message_; }
  const std::string& filename() const { return filename_; }
  unsigned long line() const { return line_; }

 private:
  std::string message_;
  std::string filename_;
  unsigned long line_;
};

// The conversions between a node's text and a value, as the C++ streams read and write them in the global locale:
// leading and trailing white space is allowed, an integer must fit its type, a bool is 0, 1, true or false.
template <class T>
std::optional<T> JsonRead(std::string_view text);
template <class T>
std::string JsonWrite(const T& value);

// "conversion of data to type "<name>" failed".
std::string JsonBadDataText(const char* type_name);

template <class T>
inline constexpr bool kJsonTextLike =
    std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, std::nullptr_t>;

class Json {
  // The children lie in one block, after how many there are and how many would fit.
  struct Block {
    std::uint32_t size;
    std::uint32_t capacity;
  };
  static constexpr std::size_t kHeader = 8;

 public:
  using key_type = JsonText;
  using data_type = JsonText;
  using value_type = JsonEntry;
  using iterator = JsonEntry*;
  using const_iterator = const JsonEntry*;
  using size_type = std::size_t;

  Json() noexcept = default;
  explicit Json(std::string_view data) : data_(data) {}
  Json(const Json& other);
  Json(Json&& other) noexcept;
  Json& operator=(const Json& other);
  Json& operator=(Json&& other) noexcept;
  ~Json();

  // The children. Adding one may move the others, and erasing moves those after it: a reference or iterator into them
  // holds only until they change.
  size_type size() const { return block_ == nullptr ? 0 : block_->size; }
  bool empty() const { return size() == 0; }
  iterator begin() { return Entries(block_); }
  iterator end();
  const_iterator begin() const { return Entries(block_); }
  const_iterator end() const;
  value_type& front() { return *begin(); }
  value_type& back();
  const value_type& front() const { return *begin(); }
  const value_type& back() const;
  iterator push_back(const value_type& entry);
  iterator push_back(value_type&& entry);
  // Removes every child of the key, which may be a child's own, and tells how many there were.
  size_type erase(std::string_view key);
  void clear();
  void swap(Json& other) noexcept;

  // The children of one key: how many there are, and the first of them or not_found().
  size_type count(std::string_view key) const;
  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  iterator not_found() { return end(); }
  const_iterator not_found() const { return end(); }

  const JsonText& data() const { return data_; }
  JsonText& data() { return data_; }

  // Throws JsonBadPath when there is no such node.
  Json& get_child(std::string_view path);
  const Json& get_child(std::string_view path) const;
  Json& get_child(std::string_view path, Json& fallback);
  const Json& get_child(std::string_view path, const Json& fallback) const;
  Json* get_child_optional(std::string_view path) { return Walk(path); }
  const Json* get_child_optional(std::string_view path) const { return Walk(path); }

  // Replaces the first child at the path, or adds it, with every node on the way there. The path and the child may
  // lie in this tree: the child is taken as it is before the change.
  Json& put_child(std::string_view path, const Json& child);
  // Adds the child after any of the same key.
  Json& add_child(std::string_view path, const Json& child);

  // The node's own text, converted. Without a fallback a text that does not convert throws JsonBadData.
  template <class T>
  T get_value() const;
  template <class T>
  T get_value(const T& fallback) const {
    return get_value_optional<T>().value_or(fallback);
  }
  std::string get_value(const char* fallback) const { return get_value<std::string>(fallback); }
  template <class T>
  std::optional<T> get_value_optional() const {
    if constexpr (std::is_same_v<T, std::string>) {
      return data_.str();
    } else {
      return JsonRead<T>(data_.view());
    }
  }

  // The text of the node at the path, converted. Without a fallback a missing node throws JsonBadPath.
  template <class T>
  T get(std::string_view path) const {
    return get_child(path).get_value<T>();
  }
  template <class T>
  T get(std::string_view path, const T& fallback) const {
    return get_optional<T>(path).value_or(fallback);
  }
  std::string get(std::string_view path, const char* fallback) const { return get<std::string>(path, fallback); }
  template <class T>
  std::optional<T> get_optional(std::string_view path) const {
    const Json* child = Walk(path);
    if (child == nullptr) return std::nullopt;
    return child->get_value_optional<T>();
  }

  // Sets the node's own text, or that of the first node at the path, which is added when there is none.
  template <class T>
  void put_value(const T& value) {
    if constexpr (kJsonTextLike<T>) {
      data_ = std::string_view(value);
    } else {
      data_ = JsonWrite<T>(value);
    }
  }
  // A new node takes its value before it joins the tree, whose blocks may move as it does: the value may lie in them.
  template <class T>
  Json& put(std::string_view path, const T& value) {
    if (Json* child = Walk(path)) {
      child->put_value(value);
      return *child;
    }
    Json leaf;
    leaf.put_value(value);
    return put_child(path, leaf);
  }
  template <class T>
  Json& add(std::string_view path, const T& value) {
    Json leaf;
    leaf.put_value(value);
    return add_child(path, leaf);
  }

  friend bool operator==(const Json& a, const Json& b);

 private:
  friend class JsonBuilder;

  static JsonEntry* Entries(Block* block) {
    return block == nullptr ? nullptr : reinterpret_cast<JsonEntry*>(reinterpret_cast<char*>(block) + kHeader);
  }
  static Block* NewBlock(std::uint32_t capacity);
  std::uint32_t Capacity() const { return block_ == nullptr ? 0 : block_->capacity; }
  Json* Walk(std::string_view path) const;
  Json& ForcePath(std::string_view& path);
  void Reserve(std::uint32_t capacity);
  void Destroy() noexcept;

  JsonText data_;
  Block* block_ = nullptr;
};

struct JsonEntry {
  JsonEntry() = default;
  JsonEntry(std::string_view key, Json value) : first(key), second(std::move(value)) {}
  JsonEntry(JsonText key, Json value) : first(std::move(key)), second(std::move(value)) {}

  JsonText first;
  Json second;
};

inline Json::iterator Json::end() { return begin() + size(); }
inline Json::const_iterator Json::end() const { return begin() + size(); }
inline Json::value_type& Json::back() { return end()[-1]; }
inline const Json::value_type& Json::back() const { return end()[-1]; }

template <class T>
T Json::get_value() const {
  if (std::optional<T> value = get_value_optional<T>()) return *value;
  throw JsonBadData(JsonBadDataText(typeid(T).name()));
}

// Both throw JsonParseError, which names the line. A file is read in blocks, never held whole.
Json ParseJson(std::string_view text);
Json ReadJsonFile(const std::string& path);

}  // namespace quorin
