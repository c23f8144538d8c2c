#pragma once

#include <functional>

#include "data_signal.hpp"
#include "quorin/modbus/protocol_data.hpp"

namespace modbusPublisher {

// The coils and registers that masters see. An address whose signal has no valid value is absent. A coil is a word
// of 0 or 1 here.
class RegisterMap {
 public:
  using Exception = quorin::modbus::ProtocolData::ErrorResponse;
  using Words = std::vector<std::uint16_t>;

  // Sends a written value on its way. False when it could not.
  using Publish = std::function<bool(const std::string& topic, double value)>;

  RegisterMap(const Signals& signals, Publish publish);

  // Takes a record of the signal's input topic.
  void SignalChangeCallback(const std::string& text, const Signal& signal);

  Exception GetData(Words& out, triple_key start, int count) const;

  // Publishes the new value of each signal in the range, and then stores it. The range has to begin with a signal and
  // have no gap, but may end inside the last one, whose other words then stay as they are.
  Exception SetSignals(triple_key start, const Words& values);

 private:
  std::vector<const Signal*> FindClosestSignal(triple_key start, int count) const;
  Words Overwritten(const Signal& signal, std::span<const std::uint16_t> values) const;
  void Store(triple_key start, const Words& words);
  void Invalidate(triple_key start, int count);
  // The place of the word of that key, or the number of words.
  std::size_t Position(triple_key key) const;
  // Adds the word of a signal that came after the map was made.
  std::size_t Add(triple_key key);
  void CountRuns();

  const Signals& signals_;
  Publish publish_;
  // Every coil and register that a signal occupies, sorted by key, so that a read is one search and a copy.
  std::vector<triple_key> keys_;
  Words values_;
  std::vector<std::uint8_t> valid_;  // 1 where the word holds a value
  std::vector<std::uint32_t> runs_;  // how many words from here on have adjacent addresses in one table
};

}  // namespace modbusPublisher
