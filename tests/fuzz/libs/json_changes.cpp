#include <boost/property_tree/json_parser.hpp>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "../../unit/libs/runtime/tree_text.hpp"
#include "quorin/bytes/bytes.hpp"
#include "quorin/json.hpp"

// Changes made to the configuration tree as they are made to the property tree that it replaced, with paths, keys,
// values and children taken from the tree itself, where they lie in the blocks that the change moves. The input is a
// JSON text, a NUL, and then three bytes for each change.
namespace {

using quorin::Json;
using Tree = boost::property_tree::ptree;

// Beyond this the trees grow by copying themselves into themselves, and prove no more.
constexpr std::size_t kMostNodes = 2000;

// Root first, then each child's subtree in order. Both trees are the same, so the same place names the same node.
template <class Node>
void Collect(Node& node, std::vector<Node*>& nodes) {
  nodes.push_back(&node);
  for (auto& child : node) Collect(child.second, nodes);
}

template <class Node>
std::vector<Node*> Nodes(Node& root) {
  std::vector<Node*> nodes;
  Collect(root, nodes);
  return nodes;
}

// The key of a node, found in its parent; the root has none.
const quorin::JsonText* KeyOf(const std::vector<Json*>& nodes, std::size_t place) {
  for (Json* parent : nodes) {
    for (const auto& child : *parent) {
      if (&child.second == nodes[place]) return &child.first;
    }
  }
  return nullptr;
}

void Check(const Json& now, const Tree& before) {
  if (quorin::testing::TreeText(now) != quorin::testing::TreeText(before)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(quorin::AsText({data, size}));
  const std::size_t end = input.find('\0');
  if (end == std::string::npos) return 0;
  Json now;
  Tree before;
  try {
    now = quorin::ParseJson(std::string_view(input).substr(0, end));
    std::istringstream in(input.substr(0, end));
    boost::property_tree::read_json(in, before);
  } catch (const std::exception&) {
    return 0;
  }
  Check(now, before);

  for (std::size_t at = end + 1; at + 3 <= input.size(); at += 3) {
    const auto op = static_cast<unsigned char>(input[at]);
    const auto a = static_cast<unsigned char>(input[at + 1]);
    const auto b = static_cast<unsigned char>(input[at + 2]);
    const std::vector<Json*> nodes = Nodes(now);
    const std::vector<Tree*> old_nodes = Nodes(before);
    if (nodes.size() > kMostNodes) break;
    const std::size_t place = a % nodes.size();
    const std::size_t other = (a + b) % nodes.size();

    if (op % 5 == 4) {
      // A key of one of the node's children.
      Json& node = *nodes[place];
      if (node.empty()) continue;
      const quorin::JsonText& key = node.begin()[b % node.size()].first;
      const std::string copied = key.str();
      if (node.erase(key) != old_nodes[place]->erase(copied)) std::abort();
      Check(now, before);
      continue;
    }

    // The path is a node's text or its key.
    const quorin::JsonText* key = b & 1 ? KeyOf(nodes, place) : nullptr;
    const std::string_view path = key != nullptr ? key->view() : nodes[place]->data().view();
    // The old tree asserts on a path that is empty or ends in '.', once it has to add nodes for it.
    if (path.empty() || path.back() == '.') continue;
    const std::string old_path(path);
    const std::string_view text = nodes[other]->data().view();
    const std::string old_text(text);
    // The same change to both trees. A child is taken as it was before the change; the old tree takes a child that is
    // the root, or on the path, only after it has added the path's missing nodes.
    const auto both = [&](const auto& change) {
      change(now, path, text, *nodes[other]);
      change(before, old_path, old_text, Tree(*old_nodes[other]));
    };
    switch (op % 5) {
      case 0:
        both([b](auto& tree, const auto& at, const auto& value, const auto&) {
          b & 2 ? tree.put(at, int{b}) : tree.put(at, value);
        });
        break;
      case 1:
        both([b](auto& tree, const auto& at, const auto& value, const auto&) {
          b & 2 ? tree.add(at, int{b}) : tree.add(at, value);
        });
        break;
      case 2:
        both([](auto& tree, const auto& at, const auto&, const auto& child) { tree.put_child(at, child); });
        break;
      default:
        both([](auto& tree, const auto& at, const auto&, const auto& child) { tree.add_child(at, child); });
        break;
    }
    Check(now, before);
  }
  return 0;
}
