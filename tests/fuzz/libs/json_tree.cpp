#include <boost/property_tree/json_parser.hpp>
#include <cstdlib>
#include <sstream>

#include "../../unit/libs/runtime/tree_text.hpp"
#include "../input_file.hpp"
#include "quorin/bytes/bytes.hpp"
#include "quorin/json.hpp"

namespace {

// How much the file reader reads at a time.
constexpr std::size_t kBlock = 64 * 1024;

// The tree as a text, or the refusal with its line, which leaves out the name of the file.
template <class Read>
std::string Outcome(const Read& read) {
  try {
    return quorin::testing::TreeText(read());
  } catch (const quorin::JsonParseError& error) {
    return error.message() + " on line " + std::to_string(error.line());
  }
}

}  // namespace

// The configuration tree reads every input as the property tree that it replaced: the same tree, or the same refusal
// on the same line. The one difference is nesting deeper than any configuration, which only the new tree refuses.
// A file is read as the same text is, wherever the reader's blocks end in it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(quorin::AsText({data, size}));
  std::string now, before;
  try {
    now = quorin::testing::TreeText(quorin::ParseJson(text));
  } catch (const quorin::JsonParseError& error) {
    if (error.message() == "too deeply nested") return 0;
    now = error.what();
  }
  try {
    std::istringstream in(text);
    boost::property_tree::ptree root;
    boost::property_tree::read_json(in, root);
    before = quorin::testing::TreeText(root);
  } catch (const boost::property_tree::json_parser_error& error) {
    before = error.what();
  }
  if (now != before) std::abort();

  // Blanks in front, so that the end of the first block falls at a place that the input chooses.
  const std::size_t cut = size == 0 ? 0 : (data[0] * 131U + data[size - 1]) % (size + 1);
  const std::string padded = std::string(kBlock - cut, ' ') + text;
  const std::string path = InputFile(reinterpret_cast<const std::uint8_t*>(padded.data()), padded.size());
  if (Outcome([&] { return quorin::ReadJsonFile(path); }) != Outcome([&] { return quorin::ParseJson(padded); })) {
    std::abort();
  }
  return 0;
}
