#include <boost/property_tree/json_parser.hpp>
#include <cstdlib>
#include <sstream>

#include "../../unit/libs/runtime/tree_text.hpp"
#include "quorin/bytes/bytes.hpp"
#include "quorin/json.hpp"

// The configuration tree reads every input as the property tree that it replaced: the same tree, or the same refusal
// on the same line. The one difference is nesting deeper than any configuration, which only the new tree refuses.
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
  return 0;
}
