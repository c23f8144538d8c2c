#include "quorin/daemon/json.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <sstream>

namespace quorin::daemon {

Json ReadJsonFile(const std::string& path) {
  Json root;
  boost::property_tree::read_json(path, root);
  return root;
}

Json ParseJson(const std::string& text) {
  std::istringstream stream(text);
  Json root;
  boost::property_tree::read_json(stream, root);
  return root;
}

std::string FirstKey(const Json& node, std::initializer_list<const char*> keys) {
  std::string key;
  for (const char* candidate : keys) {
    key = candidate;
    if (node.count(key) != 0) break;
  }
  return key;
}

const Json& ChildOrEmpty(const Json& node, const std::string& key) {
  static const Json kEmpty;
  return node.get_child(key, kEmpty);
}

const Json& LastDeviceOrRoot(const Json& root) {
  const Json& devices = ChildOrEmpty(root, "devices");
  return devices.empty() ? root : devices.back().second;
}

std::vector<std::string> Texts(const Json& node) {
  if (node.empty()) return {node.data()};
  std::vector<std::string> texts;
  for (const auto& element : node) texts.push_back(element.second.data());
  return texts;
}

}  // namespace quorin::daemon
