#include "quorin/clockmux/clockmux.hpp"

#include <cstring>

#include "quorin/bus/client.hpp"

const char* ubus_socket = nullptr;

namespace {

using quorin::Bytes;
using quorin::bus::Message;
using quorin::bus::Outcome;
using quorin::bus::Status;

constexpr std::chrono::milliseconds kTimeout{5000};

Outcome Call(const char* method, const Message& arguments) {
  static quorin::bus::Client client;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  if (!client.Connect(ubus_socket)) return {Status::kConnectionFailed};
  const auto object = client.Lookup("clockmuxd", deadline);
  return object ? client.Invoke(*object, method, arguments, deadline) : Outcome{Status::kNotFound};
}

}  // namespace

int quorin_clockmux_settimeofday(int source, int sec, int usec) {
  const Outcome outcome = Call("sync_settimeofday", Message().Add("source", source).Add("sec", sec).Add("usec", usec));
  if (outcome.status != Status::kOk) return 2;
  return outcome.reply ? outcome.reply->Get<std::int32_t>("return").value_or(1) : 1;
}

int quorin_clockmux_adjtimex(int source, struct timex* tx, int* result) {
  Bytes structure(sizeof *tx);
  std::memcpy(structure.data(), tx, sizeof *tx);
  const Outcome outcome = Call("sync_adjtimex", Message().Add("source", source).Add("timex", structure));
  if (outcome.status != Status::kOk) return 1;
  if (!outcome.reply) return 0;

  const auto returned = outcome.reply->Get<std::int32_t>("return");
  const auto after = outcome.reply->Get<Bytes>("timex");
  if (!returned || !after || after->size() != sizeof *tx) return 1;
  std::memcpy(tx, after->data(), sizeof *tx);
  *result = *returned;
  return 0;
}
