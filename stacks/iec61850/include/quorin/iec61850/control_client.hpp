#pragma once

#include "quorin/iec61850/client.hpp"

namespace quorin::iec61850 {

// Operates one controllable data object of a server. It is destroyed together with its Client, and runs one command
// at a time.
class ControlClient {
 public:
  enum class Result { kOperated, kValueDoesNotFit, kSelectFailed, kOperateFailed };

  struct Origin {
    int category = 0;
    std::string identification;
  };

  ControlClient(Client& client, std::string reference, const Origin& origin, Client::TerminationHandler on_termination);
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // Learns from the server what the object's requests look like.
  void Open(std::function<void(bool)> done);
  bool open() const { return type_.has_value(); }

  // Selects the open object, if the model asks for that, and operates it.
  void Command(ControlModel model, const Value& value, std::function<void(Result)> done);

 private:
  mms::Name Service(const char* name) const;
  std::optional<Value> Shape(const char* service, const ControlRequest& request) const;
  void Operate(const ControlRequest& request, std::function<void(Result)> done);

  Client& client_;
  std::string reference_;
  Value origin_;
  Client::TerminationHandler on_termination_;
  std::optional<Variable> type_;
  std::uint8_t number_ = 0;
};

}  // namespace quorin::iec61850
