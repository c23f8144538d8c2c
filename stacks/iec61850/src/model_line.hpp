#pragma once

#include <charconv>
#include <optional>

#include "quorin/bytes/bytes.hpp"

namespace quorin::iec61850 {

// One element of a model file: KEYWORD(field field)=value; or KEYWORD(field){
struct ModelLine {
  int number = 0;
  std::string_view keyword;
  std::vector<std::string_view> fields;
  std::optional<std::string_view> value;  // without its quotes
  bool opens_block = false;

  [[noreturn]] void Fail(const std::string& what) const;

  std::string Text(std::size_t field) const;

  template <typename T = std::uint32_t>
  T Number(std::size_t field) const {
    return Parse<T>(Text(field));
  }

  template <typename T>
  T Parse(std::string_view text) const {
    T result{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error != std::errc() || end != text.data() + text.size()) Fail("invalid number " + std::string(text));
    return result;
  }
};

class ModelLineReader {
 public:
  explicit ModelLineReader(std::string_view text) : rest_(text) {}

  // Nothing at the end of the text.
  std::optional<ModelLine> Next();
  // The next element of the block that `opener` began; nothing at its end.
  std::optional<ModelLine> NextIn(const ModelLine& opener);

 private:
  std::string_view rest_;
  int number_ = 0;
};

}  // namespace quorin::iec61850
