#include "quorin/daemon/json.hpp"

namespace quorin::daemon {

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
  if (node.empty()) return {node.data().str()};
  std::vector<std::string> texts;
  for (const auto& element : node) texts.push_back(element.second.data().str());
  return texts;
}

}  // namespace quorin::daemon
