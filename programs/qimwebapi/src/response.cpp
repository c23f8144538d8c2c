/*
 * Builds flat JSON objects and renders a response's status line and body. The status line comes
 * from a fixed table, and a code outside it throws instead of going out without a reason.
 */
#include "response.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <sstream>

namespace webapi {

Tree Object(const std::vector<std::pair<std::string, std::string>>& members) {
  Tree object;
  // No search for an existing name is made, so a name given twice appears twice.
  for (const auto& [name, value] : members) object.push_back({name, Tree(value)});
  return object;
}

std::string Response::StatusText() const {
  constexpr std::pair<int, const char*> kReasons[] = {
      {200, "OK"},        {400, "Bad Request"},           {403, "Forbidden"},
      {404, "Not Found"}, {500, "Internal Server Error"}, {501, "Not Implemented"}};
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return std::to_string(code) + " " + reason;
  }
  throw std::runtime_error("Unknown http code: " + std::to_string(status));
}

std::string Response::Body() const {
  std::ostringstream out;
  boost::property_tree::write_json(out, tree, /*pretty=*/false);
  std::string body = out.str();
  // write_json ends its output with a newline, which is no part of the body.
  if (body.ends_with('\n')) body.pop_back();
  return body;
}

}  // namespace webapi
