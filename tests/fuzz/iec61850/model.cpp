/*
 * Parses the input as a model and, if that succeeds, runs a server on it for a second and encodes
 * the type of each domain.
 */
#include "bench.hpp"

using namespace quorin;
using namespace quorin::iec61850;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bench::Station station;
  try {
    Model model = ParseModel(AsText({data, size}), Edition::k2);
    Server server(model, {}, station.clock, station);
    station.clock.Advance(Millis(1000), server);
    for (const Variable& domain : model.domains) EncodeType(domain);
  } catch (const DecodeError&) {
  }
  return 0;
}
