#pragma once

#include <functional>
#include <initializer_list>
#include <map>

#include "quorin/iec10x/asdu.hpp"
#include "quorin/iec10x/config.hpp"

// What the station configurations of the three collectors have in common.
namespace quorin::iec10x {

using StatusType = ::iec10x::DeviceStatus::StatusType;
using StatusSignals = std::map<StatusType, ::iec10x::DeviceStatus>;

// Goes through the station's "signals". Those with one of the keys are status signals, of which the first enabled one
// of each type is returned; every other is passed to `read_signal`.
StatusSignals ReadSignals(const boost::property_tree::ptree& station, std::initializer_list<const char*> status_keys,
                          const std::function<void(const boost::property_tree::ptree&)>& read_signal);

// Throws std::invalid_argument, naming the key.
void CheckRange(const char* key, int value, int lowest, int highest);

// The common address and the field sizes of a station of IEC 60870-5-101 or -104.
struct AsduSettings {
  static AsduSettings Read(const boost::property_tree::ptree& station);

  // Throws std::invalid_argument for settings that no frame can carry.
  void Check() const;

  void ApplyTo(Asdu& asdu) const {
    asdu.common_address = static_cast<std::uint32_t>(asdu_address);
    asdu.ca_size = static_cast<std::uint8_t>(asdu_size);
    asdu.cot_size = static_cast<std::uint8_t>(cot_size);
    asdu.ioa_size = static_cast<std::uint8_t>(ioa_size);
  }

  int asdu_address = 0;
  int asdu_size = 2;
  int cot_size = 2;
  int ioa_size = 3;
};

}  // namespace quorin::iec10x
