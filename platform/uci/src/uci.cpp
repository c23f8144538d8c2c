/*
 * Turns UCI text into a list of sections and answers look-ups by walking that list in file order.
 * Each line is trimmed, split into words by the lenient or the strict splitter, and given to
 * Apply, which changes the section under construction. That section joins the list only when the
 * next `config` line or the end of the text completes it. Sections are kept in a std::list, so
 * references to them stay valid when a later load appends more.
 */
#include "quorin/uci.hpp"

#include <algorithm>
#include <boost/algorithm/string/trim.hpp>
#include <boost/tokenizer.hpp>
#include <sstream>
#include <utility>

#include "quorin/files/read.hpp"

namespace quorin {
namespace {

// A list of a hundred thousand signals takes some 15 MB.
constexpr std::size_t kLargestFile = 64 * 1024 * 1024;

// Empty words are dropped, which makes a run of blanks count as one separator but also loses '':
// `option a ''` yields two words and ends as "missing option value". An escape sequence unknown to
// Boost throws.
std::vector<std::string> SplitWords(const std::string& line) {
  const boost::escaped_list_separator<char> separator("\\", " \t", "'\"");
  std::vector<std::string> words;
  for (const std::string& word : boost::tokenizer<boost::escaped_list_separator<char>>(line, separator)) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// Quotes may open and close within a word: `option name 'a b'c # x` gives `option`, `name` and `a
// bc`. An unquoted # ends the line even in the middle of a word.
std::vector<std::string> SplitWordsStrictly(const std::string& line) {
  std::vector<std::string> words;
  bool in_word = false;
  char quote = 0;
  for (auto c = line.begin(); c != line.end(); ++c) {
    if (!quote && *c == '#') break;
    if (!quote && (*c == ' ' || *c == '\t')) {
      in_word = false;
      continue;
    }
    // A word starts at its first character, even if that is a quote, which is how '' becomes an
    // empty word.
    if (!std::exchange(in_word, true)) words.emplace_back();
    if (quote ? *c == quote : *c == '\'' || *c == '"') {
      quote = quote ? 0 : *c;
    } else if (*c == '\\' && quote != '\'' && ++c == line.end()) {
      throw boost::escaped_list_error("cannot end with escape");
    } else {
      // After a backslash outside single quotes, the test above has already moved on to the next
      // character, which is taken literally: \n gives n. Within single quotes the backslash itself
      // is added.
      words.back() += *c;
    }
  }
  if (quote) throw boost::escaped_list_error("unterminated quote");
  return words;
}

}  // namespace

bool Uci::load(const std::string& path) {
  std::optional<std::string> text;
  try {
    text = files::ReadRegular(path, kLargestFile);
  } catch (const files::Refused& refusal) {
    error_ = refusal.what();
    return false;
  }
  if (!text) {
    error_ = "could not open file";
    return false;
  }
  std::istringstream stream(std::move(*text));
  return load(stream);
}

bool Uci::load(std::istream& stream) {
  Section section;
  std::string line;
  for (unsigned number = 1; std::getline(stream, line); ++number) {
    // Also removes the carriage return of a line that ends in CR LF.
    boost::trim(line);
    if (line.empty() || line.front() == '#') continue;

    const std::string where = "invalid line " + std::to_string(number) + ": ";
    try {
      const auto words = syntax_ == Syntax::kStrict ? SplitWordsStrictly(line) : SplitWords(line);
      if (const std::string fault = Apply(words, section); !fault.empty()) {
        error_ = where + fault;
        // Sections completed earlier stay in the list; the one under construction is dropped.
        return false;
      }
    } catch (const boost::escaped_list_error& error) {
      error_ = where + error.what();
      if (syntax_ == Syntax::kStrict) return false;
    }
  }
  // No `config` line follows the last section, so it is added here.
  sections_.push_back(std::move(section));
  return true;
}

std::string Uci::Apply(const std::vector<std::string>& words, Section& section) {
  if (words.size() < 2) return "missing parameters";
  const std::string& keyword = words[0];
  if (syntax_ == Syntax::kStrict) {
    if ((keyword == "option" || keyword == "list") && section.type.empty()) return "no section before this line";
    // `config interface lan` has the three words allowed, while `package` takes a single value.
    if (words.size() > (keyword == "package" ? 2U : 3U)) return "too many words";
  }
  if (keyword == "option") {
    if (words.size() < 3) return "missing option value";
    // emplace keeps an existing value, so after `option a 1` and `option a 2` a lenient reader has
    // 1; the erase makes a strict one end with 2.
    if (syntax_ == Syntax::kStrict) section.options.erase(words[1]);
    section.options.emplace(words[1], words[2]);
  } else if (keyword == "list") {
    if (words.size() < 3) return "missing list value";
    section.lists[words[1]].push_back(words[2]);
  } else if (keyword == "config") {
    // An empty type means that no `config` line has come yet, so there is no finished section to
    // store.
    if (!section.type.empty()) sections_.push_back(std::exchange(section, {}));
    section.type = words[1];
    if (words.size() > 2) section.name = words[2];
  } else if (keyword == "package") {
    package_ = words[1];
  } else {
    return "unknown line type";
  }
  return "";
}

std::list<Uci::Section> Uci::getSections(const std::string& type) const {
  std::list<Section> found;
  for (const Section& section : sections_) {
    // The result holds copies, unlike getSection, which refers into the list.
    if (section.type == type) found.push_back(section);
  }
  return found;
}

const Uci::Section& Uci::getSection(const std::string& name) const {
  for (const Section& section : sections_) {
    // The first match wins when several sections share a name.
    if (section.name == name) return section;
  }
  throw std::runtime_error("section `" + name + "` does not exist");
}

const Uci::Section& Uci::getSection(const std::string& type, unsigned index) const {
  unsigned position = 0;
  for (const Section& section : sections_) {
    // The position advances only on sections of the wanted type: with types a, b, a, index 1 of a
    // is the third section.
    if (section.type == type && position++ == index) return section;
  }
  throw std::runtime_error("section `" + type + "[" + std::to_string(index) + "]` does not exist");
}

bool Uci::sectionTypeExists(const std::string& type) const {
  return std::any_of(sections_.begin(), sections_.end(), [&](const Section& section) { return section.type == type; });
}

bool Uci::sectionNameExists(const std::string& name) const {
  return std::any_of(sections_.begin(), sections_.end(), [&](const Section& section) { return section.name == name; });
}

}  // namespace quorin
