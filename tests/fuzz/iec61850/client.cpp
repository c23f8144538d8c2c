/*
 * Tests an IEC 61850 client twice. A raw client that has asked to associate gets the input as its
 * stream; a second one associates with a real server end, queues requests and then gets pieces of
 * the input as PDUs.
 */
#include "bench.hpp"
#include "quorin/iec61850/control_client.hpp"

using namespace quorin;
using namespace quorin::iec61850;

namespace {

// The command waits for the control to open, and reporting for the block to be read, so both
// depend on what the input answers.
void AskEverything(Client& client, ControlClient& control) {
  control.Open([&](bool open) {
    if (open) control.Command(ControlModel::kSelectEnhanced, Value::Float32(1), [](auto) {});
  });
  client.GetDataSetDirectory("LD/LN.Data", [](const auto&) {});
  client.ReadReportBlock("LD/LN.BR.b", [&](const auto& block) {
    const auto on_report = [](const Report& report) {
      for (const Report::Entry& entry : report.entries) entry.value.ToString();
    };
    if (block) client.EnableReportBlock(*block, 2, on_report, [](auto) {});
  });
}

}  // namespace

// The input is tried as a TCP stream, and as MMS PDUs on an open association with requests waiting.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bench::ManualClock clock;
  bench::MemoryWire raw_wire;
  Client raw(raw_wire, clock, nullptr);
  raw.Associate("password");
  raw.Receive({data, size});

  bench::MemoryWire server_wire;
  bench::MemoryWire wire;
  Association server(server_wire, {.authenticate = [](const auto&) { return true; }, .pdu = [](ByteView) {}});
  Client client(wire, clock, nullptr);
  ControlClient control(client, "LD/LN.Pos", {}, [](auto) {});
  client.Associate(std::nullopt);
  // Completes the association before any requests are made.
  bench::Exchange(client, wire, server, server_wire);
  AskEverything(client, control);
  for (ByteReader in({data, size}); !in.empty() && !wire.closed;) {
    const std::size_t length = in.U8();
    server.Send(in.Take(std::min(length, in.remaining())));
    bench::Exchange(client, wire, server, server_wire);
    // Two seconds pass after each PDU, so that the client's timed work runs as well.
    clock.Advance(Millis(2000), client);
  }
  return 0;
}
