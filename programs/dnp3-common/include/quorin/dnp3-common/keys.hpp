#pragma once

#include <stdexcept>

#include "quorin/daemon/json.hpp"
#include "quorin/dnp3/station.hpp"

namespace quorinDNP3 {

namespace dnp3 = quorin::dnp3;
using quorin::daemon::Json;

// A fault that concerns one station only: the station is left out, and the rest of its link runs.
class StationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Upper case, without any white space.
std::string Squeeze(std::string text);

// These refuse a negative number, which a plain unsigned read would wrap into a large one.
std::uint16_t ReadUint16(const Json& node, const std::string& key);
std::uint32_t ReadUint32(const Json& node, const std::string& key);

// An absent key gives the fallback. Anything else must be right: a guess could reach the wrong device.
std::uint16_t ReadAddress(const Json& node, const std::string& key, std::uint16_t fallback);
// The same, but an empty key also gives the fallback.
std::uint16_t ReadPort(const Json& node, const std::string& key, std::uint16_t fallback);

// Reads a station. Its newer form has defaults; in the older one every key is required.
class StationKeys {
 public:
  // The key that names the station also marks the newer form.
  StationKeys(const Json& node, const std::string& name_key);

  bool newer() const { return newer_; }
  const std::string& name() const { return name_; }
  const std::string& alias() const { return alias_; }

  template <typename T>
  T Get(const char* key, const T& fallback, const char* older_key = nullptr) const {
    return newer_ ? node_.get<T>(key, fallback) : node_.get<T>(older_key != nullptr ? older_key : key);
  }

  dnp3::Duration Seconds(const char* key, std::int64_t fallback, const char* older_key = nullptr) const;
  dnp3::Duration Milliseconds(const char* key, std::int64_t fallback, const char* older_key = nullptr) const;

  // No answer can come within no time, so a value below 1 ms gives the default of 2 s.
  dnp3::Duration Timeout(const char* key, const char* older_key = nullptr) const;

  std::size_t FragmentSize(const char* key) const;
  // An address that is there but cannot be read throws StationError, naming the key and the station.
  dnp3::LinkSettings Link() const;
  dnp3::Classes UnsolicitedClasses() const;

 private:
  const Json& node_;
  bool newer_;
  std::string name_;
  std::string alias_;
};

}  // namespace quorinDNP3
