/*
 * Lays out ten signals, five number formats in each of two tables, and uses the input twice on
 * their register map: as a record for the signals, then as requests to a fresh Responder for each
 * mode, with and without a pause.
 */
#include <algorithm>
#include <vector>

#include "quorin/log/log.hpp"
#include "responder.hpp"

// The input is a record for every signal, and then a master's bytes in each mode, with and without a pause halfway.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace modbusPublisher;
  quorin::log::set_output_level(quorin::log::kNowhere);
  const quorin::ByteView bytes(data, size);

  std::vector<Signals::value_type> entries;
  for (const Table table : {kCoils, kHoldingRegisters}) {
    triple_key key{0, table, 0};
    for (const char* format : {"DIGITAL", "SW16.FLOAT", "BCD", "SIGNED64", "UNSIGNED128"}) {
      const Signal& signal =
          entries.emplace_back(key, Signal{key, key.address + 1, quorin::field::NumberFormat(format)}).second;
      // The next signal starts where this one ends, so signals of one table do not overlap.
      key.address += signal.size;
    }
  }
  const Signals signals(std::move(entries));
  // The callback answers false for the value 1 alone, so a write can meet either answer.
  RegisterMap map(signals, [](const std::string&, double value) { return value != 1; });
  for (const auto& [key, signal] : signals) {
    map.SignalChangeCallback("1,0", signal);
    map.SignalChangeCallback(std::string(quorin::AsText(bytes.first(std::min<std::size_t>(size, 32)))), signal);
  }
  for (const Mode mode : {Mode::TCP, Mode::RTU, Mode::ASCII}) {
    for (const bool silent : {false, true}) {
      Responder responder(mode, map);
      // Of 7 bytes, 3 come first and 4 after; a request may span both calls.
      responder.Receive(bytes.first(size / 2));
      if (silent) responder.Silence();
      responder.Receive(bytes.subspan(size / 2));
    }
  }
  return 0;
}
