#include "model_line.hpp"

#include <algorithm>

namespace quorin::iec61850 {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

std::string_view Trim(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  return start == kNone ? std::string_view() : text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

// Takes the text before the first of the separators, and that separator, off the front.
std::string_view Cut(std::string_view& text, std::string_view separators) {
  const std::string_view head = text.substr(0, text.find_first_of(separators));
  text.remove_prefix(std::min(head.size() + 1, text.size()));
  return head;
}

std::string_view ReadValue(const ModelLine& line, std::string_view text) {
  if (!text.starts_with('"')) return Trim(Cut(text, ";{"));
  text.remove_prefix(1);
  if (text.find('"') == kNone) line.Fail("missing closing quote");
  return Cut(text, "\"");
}

ModelLine Split(std::string_view text, int number) {
  ModelLine line{.number = number, .opens_block = text.ends_with('{')};
  if (text.find('(') == kNone) {
    line.keyword = text.substr(0, text.size() - line.opens_block);
    return line;
  }
  line.keyword = Cut(text, "(");
  if (text.find(')') == kNone) line.Fail("missing closing parenthesis");
  for (std::string_view fields = Cut(text, ")"); !fields.empty();) {
    if (const std::string_view field = Cut(fields, " "); !field.empty()) line.fields.push_back(field);
  }
  text = Trim(text);
  if (text.starts_with('=')) {
    line.value = ReadValue(line, Trim(text.substr(1)));
  } else if (!text.empty() && text != ";" && text != "{") {
    line.Fail("unexpected text after the element");
  }
  return line;
}

}  // namespace

void ModelLine::Fail(const std::string& what) const {
  throw DecodeError("line " + std::to_string(number) + ": " + what);
}

std::string ModelLine::Text(std::size_t field) const {
  if (field >= fields.size()) Fail("missing field");
  return std::string(fields[field]);
}

std::optional<ModelLine> ModelLineReader::Next() {
  while (!rest_.empty()) {
    const std::size_t end = rest_.find_first_of("\r\n");
    const bool two_characters = end != kNone && rest_.substr(end).starts_with("\r\n");
    const std::string_view text = Trim(Cut(rest_, "\r\n"));
    rest_.remove_prefix(two_characters);
    ++number_;
    if (!text.empty()) return Split(text, number_);
  }
  return std::nullopt;
}

std::optional<ModelLine> ModelLineReader::NextIn(const ModelLine& opener) {
  if (!opener.opens_block) return std::nullopt;
  std::optional<ModelLine> line = Next();
  if (!line) opener.Fail("block is not closed");
  if (line->keyword == "}") line.reset();
  return line;
}

}  // namespace quorin::iec61850
