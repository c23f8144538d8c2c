#include "quorin/iec61850-common/config_reading.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <fstream>
#include <sstream>

namespace Iec61850 {
namespace {

namespace parser = boost::property_tree::json_parser;

constexpr const char* kSignals = "signals";

// Builds the tree as usual, but turns each signal back into its text as soon as it is complete.
class SignalFolder : public parser::detail::standard_callbacks<Json> {
 public:
  void on_begin_array() {
    standard_callbacks::on_begin_array();
    ++depth_;
  }

  void on_end_array() {
    standard_callbacks::on_end_array();
    --depth_;
  }

  void on_begin_object() {
    standard_callbacks::on_begin_object();
    ++depth_;
  }

  void on_end_object() {
    standard_callbacks::on_end_object();
    if (--depth_ < 2) return;
    // What has just ended is the last child at every level.
    Json::value_type* list = &output().back();
    for (int level = 2; level < depth_; ++level) list = &list->second.back();
    if (list->first != kSignals) return;
    Json& signal = list->second.back().second;
    std::ostringstream text;
    parser::write_json(text, signal, /*pretty=*/false);
    signal = Json(text.str());
  }

 private:
  int depth_ = 0;
};

}  // namespace

Json ReadConfiguration(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw parser::json_parser_error("cannot open file", path, 0);
  SignalFolder folder;
  parser::detail::encoding<char> encoding;
  using Iterator = std::istreambuf_iterator<char>;
  parser::detail::read_json_internal(Iterator(file), Iterator(), encoding, folder, path);
  Json root;
  root.swap(folder.output());
  return root;
}

void ForEachSignal(const Json& parent, const std::function<void(const Json&)>& visit) {
  for (const auto& [key, text] : quorin::daemon::ChildOrEmpty(parent, kSignals)) {
    visit(quorin::daemon::ParseJson(text.data()));
  }
}

}  // namespace Iec61850
