#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>
#include <utility>
#include <vector>

namespace webapi {

using Tree = boost::property_tree::ptree;

// Members in this order. Unlike Tree::put, a name is taken whole, dots included.
Tree Object(const std::vector<std::pair<std::string, std::string>>& members);

inline void Append(Tree& list, const Tree& element) { list.push_back({"", element}); }

// Every answer is JSON in which all values are strings and an empty list is "".
struct Response {
  std::string StatusText() const;
  static std::string ContentType() { return "application/json"; }
  std::string Body() const;

  int status;
  Tree tree;
};

inline Response JsonResponse(const Tree& tree) { return {200, tree}; }
inline Response ErrorResponse(const std::string& message, int status) { return {status, Object({{"error", message}})}; }

}  // namespace webapi
