#include "bench.hpp"

using namespace quorin;
using namespace quorin::iec61850;

// The input is tried as a TCP stream, and as MMS PDUs on an open association with events in between.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bench::Station station;
  bench::MemoryWire raw_wire;
  ServerConnection(station.server, raw_wire, "a").Receive({data, size});

  bench::MemoryWire server_wire;
  bench::MemoryWire wire;
  ServerConnection server(station.server, server_wire, "a");
  Association client(wire, {.pdu = [](ByteView) {}});
  client.Call(std::nullopt);
  bench::Exchange(client, wire, server, server_wire);
  int step = 0;
  for (ByteReader in({data, size}); !in.empty() && !server_wire.closed;) {
    const std::size_t length = in.U8();
    client.Send(in.Take(std::min(length, in.remaining())));
    bench::Exchange(client, wire, server, server_wire);
    station.Set("A.stVal", Value::Integer(++step));
    station.Advance(60);
    if (step % 3 == 0) station.Finish();
  }
  return 0;
}
