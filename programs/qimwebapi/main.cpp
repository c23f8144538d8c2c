#include <unistd.h>

#include <csignal>

#include "api.hpp"
#include "quorin/log/log.hpp"

// A CGI program: one request per process. The web server in front of it does the authentication.
int main(int, char**, char** envp) {
  using namespace webapi;
  // Standard output is the answer.
  quorin::log::set_output_level(quorin::log::kNowhere);
  // A client that has gone must not keep us from removing its upload.
  std::signal(SIGPIPE, SIG_IGN);

  const API api;
  Request request(envp);
  try {
    request.ReadBody(STDIN_FILENO);
    Dispacher(api).Dispatch(request);
  } catch (const std::exception& error) {
    Dispacher::SendError(error.what(), 500);
  }
  return 0;
}
