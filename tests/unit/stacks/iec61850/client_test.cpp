/*
 * Checks that a Client on a ManualClock pairs each answer with its own read after a timeout.
 */
#include "quorin/iec61850/client.hpp"

#include <gmock/gmock.h>

#include "bench.hpp"

namespace quorin::iec61850 {
namespace {

TEST(Client, ALateAnswerIsNotTakenForTheNextOne) {
  bench::Station station;
  bench::MemoryWire server_wire;
  bench::MemoryWire wire;
  bench::ManualClock clock;
  ServerConnection server(station.server, server_wire, "a");
  Client client(wire, clock, nullptr);
  client.Associate(std::nullopt);
  bench::Exchange(client, wire, server, server_wire);

  std::vector<std::string> answers;
  for (const char* item : {"GGIO1$CF$Pos$ctlModel", "GGIO1$No", "GGIO1$CF$Pos$sboTimeout"}) {
    client.Read({"IEDLD", item}, [&](const auto& value) { answers.push_back(value ? value->ToString() : "failed"); });
  }
  // The first read times out before the server has seen it, so its answer, 4, comes late. GGIO1$No
  // does not exist: taking the late answer for it would put 4 in place of the second failed.
  clock.Advance(Client::kRequestTimeout, client);
  bench::Exchange(client, wire, server, server_wire);
  EXPECT_THAT(answers, testing::ElementsAre("failed", "failed", "2000"));
}

}  // namespace
}  // namespace quorin::iec61850
