#include "register_map.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "log_prefixes.hpp"
#include "quorin/field/text.hpp"
#include "quorin/log/colours.hpp"

namespace modbusPublisher {
namespace {

using namespace quorin::log::colour;
using namespace quorin::modbus;
using Words = RegisterMap::Words;

constexpr int kAddressCount = 0x10000;
constexpr int kWidestFormat = 8;  // bytes

// A record's text. Only its value has to be readable, so this is more lenient than RedisRecord.
class RecordText {
 public:
  explicit RecordText(const std::string& text) : items_(quorin::field::Split(text, ",")) {}

  std::optional<double> value() const {
    double number = 0;
    return std::istringstream(items_.front()) >> number ? std::optional(number) : std::nullopt;
  }

  bool IsFlaggedInvalid() const { return Has({"nt", "ov", "iv"}); }

  // Collectors answer commands on the topic of the value. Only the end of a plain write tells what the device holds.
  bool IsCommandAnswer() const { return Has({"cot=7", "cotn"}) || (Has({"cot=10"}) && Has({"qu=1", "qu=2"})); }

 private:
  bool Has(std::initializer_list<std::string_view> wanted) const {
    return std::find_first_of(items_.begin(), items_.end(), wanted.begin(), wanted.end()) != items_.end();
  }

  std::vector<std::string> items_;
};

// The coils or registers of the signal that `bytes` bytes reach.
int WordCount(const Signal& signal, int bytes) {
  return std::min(signal.size, HoldsBits(signal.first.function) ? 8 * bytes : bytes / 2);
}

int FormatBytes(const Signal& signal) { return std::clamp(signal.format.size, 0, kWidestFormat); }

// Both throw std::runtime_error for a format that cannot be converted, ToWords also for a value that it cannot hold.
Words ToWords(const Signal& signal, double value) {
  quorin::Bytes bytes = quorin::field::TypeTag(signal.format, value);
  std::reverse(bytes.begin(), bytes.end());
  Words words;
  if (HoldsBits(signal.first.function)) {
    for (const bool bit : UnpackBits(bytes)) words.push_back(bit);
  } else {
    words = UnpackRegisters(bytes);
  }
  words.resize(WordCount(signal, FormatBytes(signal)));
  return words;
}

double ToValue(const Signal& signal, const Words& words) {
  const bool bits = HoldsBits(signal.first.function);
  return quorin::field::RetypeTag(signal.format, bits ? PackBits({words.begin(), words.end()}) : PackRegisters(words));
}

}  // namespace

RegisterMap::RegisterMap(const Signals& signals, Publish publish) : signals_(signals), publish_(std::move(publish)) {
  for (const auto& [first, signal] : signals_) {
    for (int i = 0; i < signal.size; ++i) keys_.push_back(first + i);
  }
  std::sort(keys_.begin(), keys_.end());
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  keys_.shrink_to_fit();
  values_.assign(keys_.size(), 0);
  valid_.assign(keys_.size(), 0);
  CountRuns();
}

void RegisterMap::CountRuns() {
  runs_.assign(keys_.size(), 1);
  for (std::size_t i = keys_.size(); i-- > 1;) {
    if (keys_[i] == keys_[i - 1] + 1) runs_[i - 1] = runs_[i] + 1;
  }
}

std::size_t RegisterMap::Position(triple_key key) const {
  const auto found = std::lower_bound(keys_.begin(), keys_.end(), key);
  return found != keys_.end() && *found == key ? static_cast<std::size_t>(found - keys_.begin()) : keys_.size();
}

std::size_t RegisterMap::Add(triple_key key) {
  const auto position = static_cast<std::size_t>(std::lower_bound(keys_.begin(), keys_.end(), key) - keys_.begin());
  const auto offset = static_cast<std::ptrdiff_t>(position);
  keys_.insert(keys_.begin() + offset, key);
  values_.insert(values_.begin() + offset, 0);
  valid_.insert(valid_.begin() + offset, 0);
  CountRuns();
  return position;
}

void RegisterMap::SignalChangeCallback(const std::string& text, const Signal& signal) {
  const RecordText record(text);
  if (record.IsCommandAnswer() && !record.IsFlaggedInvalid()) return;
  const std::optional<double> value = record.value();
  QLOG_DEBUG(kMinerPrefix) << kYellow << "[SUBSC]: " << signal.input_topic << " : "
                           << value.value_or(std::numeric_limits<double>::quiet_NaN());
  if (signal.first.address >= kAddressCount) return;

  try {
    if (value && !record.IsFlaggedInvalid()) return Store(signal.first, ToWords(signal, *value));
  } catch (const std::runtime_error& error) {
    QLOG_ERROR(kMinerPrefix) << signal.input_topic << ": " << error.what();
  }
  Invalidate(signal.first, WordCount(signal, FormatBytes(signal)));
}

RegisterMap::Exception RegisterMap::GetData(Words& out, triple_key start, int count) const {
  if (count <= 0) return ProtocolData::NO_ERROR;
  const std::size_t first = Position(start);
  const auto size = static_cast<std::size_t>(count);
  if (first == keys_.size() || runs_[first] < size || start.address + count > kAddressCount ||
      std::memchr(&valid_[first], 0, size) != nullptr) {
    QLOG_ERROR(kMinerPrefix) << "No data configured or found";
    return ProtocolData::ILLEGAL_DATA_ADDRESS;
  }
  const auto values = values_.begin() + static_cast<std::ptrdiff_t>(first);
  out.insert(out.end(), values, values + count);
  return ProtocolData::NO_ERROR;
}

RegisterMap::Exception RegisterMap::SetSignals(triple_key start, const Words& values) {
  const std::vector<const Signal*> signals = FindClosestSignal(start, static_cast<int>(values.size()));
  if (signals.empty()) {
    QLOG_ERROR(kMinerPrefix) << (HoldsBits(start.function) ? "Signal reads illegal size register."
                                                           : "Wrong address for signal provided.");
    return ProtocolData::ILLEGAL_DATA_ADDRESS;
  }

  // All are converted first, so that a request with a value that cannot be converted sends no command at all.
  std::vector<std::pair<Words, double>> written;
  try {
    for (const Signal* signal : signals) {
      const Words words = Overwritten(*signal, std::span(values).subspan(signal->first.address - start.address));
      written.emplace_back(words, ToValue(*signal, words));
    }
  } catch (const std::runtime_error& error) {
    QLOG_ERROR(kMinerPrefix) << error.what();
    return ProtocolData::SLAVE_DEVICE_FAILURE;
  }

  for (std::size_t i = 0; i < signals.size(); ++i) {
    if (!publish_(signals[i]->output_topic, written[i].second)) return ProtocolData::SLAVE_DEVICE_FAILURE;
    Store(signals[i]->first, written[i].first);
  }
  return ProtocolData::NO_ERROR;
}

std::vector<const Signal*> RegisterMap::FindClosestSignal(triple_key start, int count) const {
  if (start.address + count > kAddressCount) return {};
  std::vector<const Signal*> found;
  for (int covered = 0; covered < count; covered += std::min(found.back()->size, count)) {
    const auto signal = signals_.find(start + covered);
    if (signal == signals_.end()) return {};
    found.push_back(&signal->second);
  }
  return found;
}

// The signal's words after a write of `values` at its first address. A word that has no value counts as 0.
Words RegisterMap::Overwritten(const Signal& signal, std::span<const std::uint16_t> values) const {
  Words words(values.begin(), values.begin() + std::min<std::size_t>(values.size(), signal.size));
  const int needed = WordCount(signal, FormatBytes(signal) + FormatBytes(signal) % 2);
  for (int i = static_cast<int>(words.size()); i < needed; ++i) {
    const std::size_t position = Position(signal.first + i);
    words.push_back(position < keys_.size() && valid_[position] != 0 ? values_[position] : 0);
  }
  return words;
}

// A signal's words lie side by side, so mostly only the first is searched for.
void RegisterMap::Store(triple_key start, const Words& words) {
  for (std::size_t i = 0, position = Position(start); i < words.size(); ++i, ++position) {
    const triple_key key = start + static_cast<int>(i);
    if (position >= keys_.size() || keys_[position] != key) position = Position(key);
    if (position == keys_.size()) position = Add(key);
    values_[position] = words[i];
    valid_[position] = 1;
  }
}

void RegisterMap::Invalidate(triple_key start, int count) {
  for (int i = 0; i < count; ++i) {
    if (const std::size_t position = Position(start + i); position < keys_.size()) valid_[position] = 0;
  }
}

}  // namespace modbusPublisher
