#include "quorin/dnp3-common/keys.hpp"

#include <algorithm>
#include <boost/algorithm/string/case_conv.hpp>

#include "quorin/dnp3-common/logging.hpp"

namespace quorinDNP3 {
namespace {

// Longer than any gateway runs, and short enough that no sum of times overflows.
constexpr std::int64_t kLongestSeconds = 10LL * 365 * 24 * 3600;

template <typename T>
T ReadUnsigned(const Json& node, const std::string& key) {
  const auto number = node.get<std::int64_t>(key);
  if (!std::in_range<T>(number)) throw std::out_of_range(key + " is out of range: " + std::to_string(number));
  return static_cast<T>(number);
}

}  // namespace

std::string Squeeze(std::string text) {
  std::erase_if(text, [](unsigned char c) { return std::isspace(c) != 0; });
  return boost::to_upper_copy(text);
}

std::uint16_t ReadUint16(const Json& node, const std::string& key) { return ReadUnsigned<std::uint16_t>(node, key); }
std::uint32_t ReadUint32(const Json& node, const std::string& key) { return ReadUnsigned<std::uint32_t>(node, key); }

std::uint16_t ReadAddress(const Json& node, const std::string& key, std::uint16_t fallback) {
  const auto child = node.get_child_optional(key);
  if (!child) return fallback;
  // An object or a list has no text of its own; an empty one, like an empty text, has nothing to read.
  if (!child->empty() || child->data().empty()) throw std::out_of_range(key + " is no number");
  return ReadUint16(node, key);
}

std::uint16_t ReadPort(const Json& node, const std::string& key, std::uint16_t fallback) {
  const auto child = node.get_child_optional(key);
  return child && child->empty() && child->data().empty() ? fallback : ReadAddress(node, key, fallback);
}

StationKeys::StationKeys(const Json& node, const std::string& name_key)
    : node_(node),
      newer_(node.count(name_key) != 0),
      name_(node.get<std::string>(newer_ ? name_key : "name")),
      alias_(node.get<std::string>(newer_ ? "alias" : "device_alias")) {}

dnp3::Duration StationKeys::Seconds(const char* key, std::int64_t fallback, const char* older_key) const {
  return std::chrono::seconds(std::clamp<std::int64_t>(Get(key, fallback, older_key), -1, kLongestSeconds));
}

dnp3::Duration StationKeys::Milliseconds(const char* key, std::int64_t fallback, const char* older_key) const {
  return dnp3::Duration(std::clamp<std::int64_t>(Get(key, fallback, older_key), -1, 1000 * kLongestSeconds));
}

dnp3::Duration StationKeys::Timeout(const char* key, const char* older_key) const {
  constexpr dnp3::Duration kDefault(2000);
  const dnp3::Duration timeout = Milliseconds(key, kDefault.count(), older_key);
  if (timeout > dnp3::Duration::zero()) return timeout;
  QLOG_WARN(kPrefix) << name_ << ": the time-out must be positive, using " << kDefault.count() << " ms";
  return kDefault;
}

std::size_t StationKeys::FragmentSize(const char* key) const {
  const auto size = Get<std::int64_t>(key, dnp3::kMaxFragment);
  return size < 0 || size > std::int64_t{dnp3::kMaxFragment} ? dnp3::kMaxFragment : static_cast<std::size_t>(size);
}

dnp3::LinkSettings StationKeys::Link() const {
  const auto address = [this](const char* key) {
    try {
      return newer_ ? ReadAddress(node_, key, 1) : ReadUint16(node_, key);
    } catch (const quorin::JsonBadData&) {
    } catch (const std::out_of_range&) {
    }
    throw StationError("Station " + name_ + ": " + key + " is no link address: " + node_.get(key, ""));
  };
  return {address("source_address"), address("destination_address"), Seconds("keep_alive_timeout", 60)};
}

dnp3::Classes StationKeys::UnsolicitedClasses() const {
  dnp3::Classes classes = 0;
  for (const char c : Get<std::string>("unsol_classes", "")) {
    if (c >= '1' && c <= '3') classes |= dnp3::ClassBit(c - '0');
  }
  return classes;
}

}  // namespace quorinDNP3
