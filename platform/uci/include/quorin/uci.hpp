#pragma once

#include <iosfwd>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace quorin {

// Reads the board's UCI configuration files (/etc/config/...).
class Uci {
 public:
  struct Section {
    std::string type;
    std::string name;
    std::map<std::string, std::string> options;
    std::map<std::string, std::vector<std::string>> lists;
  };

  enum class Syntax {
    kLenient,
    // Quotes pair up, '' is an empty word, a comment may end a line, of two equal options the later one counts, every
    // option and list belongs to a section, and a line has no more words than its keyword takes.
    kStrict,
  };

  Uci() = default;
  explicit Uci(Syntax syntax) : syntax_(syntax) {}

  // Appends to what was loaded before. False when a line stopped the parse; getError says which. A lenient reader
  // sets the error for a line with a bad escape sequence too, but only skips it.
  bool load(const std::string& path);
  bool load(std::istream& stream);

  const std::list<Section>& getSections() const { return sections_; }
  std::list<Section> getSections(const std::string& type) const;

  // Both throw std::runtime_error when there is no such section.
  const Section& getSection(const std::string& name) const;
  const Section& getSection(const std::string& type, unsigned index) const;

  bool sectionTypeExists(const std::string& type) const;
  bool sectionNameExists(const std::string& name) const;

  const std::string& getPackage() const { return package_; }
  const std::string& getError() const { return error_; }

 private:
  // Returns what is wrong with the line, or nothing.
  std::string Apply(const std::vector<std::string>& words, Section& section);

  Syntax syntax_ = Syntax::kLenient;
  std::string package_;
  std::list<Section> sections_;
  std::string error_;
};

}  // namespace quorin
