#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "quorin/daemon/config.hpp"
#include "quorin/daemon/description.hpp"

namespace boost::asio {
class io_context;
}

// The frame round every daemon. A main.cpp is a Description and one call:
//
//   int main(int argc, char** argv) {
//     return quorin::daemon::Main(kProgram, argc, argv, [](auto& io, const auto& config) {
//       return std::make_unique<Collector>(io, config);
//     });
//   }
namespace quorin::daemon {

// The program's own object. It is destroyed before the event loop is.
class Service {
 public:
  virtual ~Service() = default;

  // Called before the ready file is written. An exception is a failed start.
  virtual void Start() {}

  // Called between the ready file and the event loop. An exception counts as one out of the loop.
  virtual void Launch() {}

  // Called when a stop signal has come, possibly inside another handler that waits. Take note here; act in Stop.
  virtual void OnSignal() {}

  // Called once after the loop has returned, whether for a signal or an exception, and also after a failed Start.
  // It never runs inside another handler. The loop is ready to run again, should last bytes have to leave.
  virtual void Stop() {}
};

// A failed start that ends the program with a status of its own. Its text is logged as it stands.
class StartError : public std::runtime_error {
 public:
  StartError(const std::string& what, int exit_code) : std::runtime_error(what), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

// Ends the start with status 0 and no ready file, because the configuration enables nothing. Its text is logged.
class NothingToDo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using ServiceFactory = std::function<std::unique_ptr<Service>(boost::asio::io_context&, const Config&)>;

// Reads the options, sets up logging, makes and starts the service, writes the ready file and runs the loop. Returns
// the exit status. Why a start or the loop failed is logged and also written to standard error.
//
// A stop signal stops the loop, so code that runs the loop while it waits must give up once io.stopped() is true.
int Main(const Description& program, int argc, const char* const* argv, const ServiceFactory& make_service);

}  // namespace quorin::daemon
