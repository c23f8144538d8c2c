#pragma once

#include "request.hpp"
#include "response.hpp"

namespace webapi {

class Dispacher;

using Route = Response (*)(const Dispacher&, const Request&);

// The routes that /etc/config/api switches on, by path.
class API {
 public:
  API();
  const std::map<std::string, Route>& routes() const { return routes_; }

 private:
  std::map<std::string, Route> routes_;
};

class Dispacher {
 public:
  explicit Dispacher(const API& api) : api_(api) {}
  const API& api() const { return api_; }

  // Both write the CGI answer on standard output. A route's exception leaves Dispatch before anything is written.
  void Dispatch(const Request& request) const;
  static void SendError(const std::string& message, int status);

 private:
  const API& api_;
};

}  // namespace webapi
