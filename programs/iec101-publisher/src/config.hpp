#pragma once

#include "quorin/iec10x/publisher_station.hpp"

namespace quorin::iec101 {

inline constexpr const char* kLog = "IEC101";

struct MasterStationConfig : publisher::Station {
  // From the file's root: the station itself, or the last of its "devices".
  static MasterStationConfig FromRoot(const quorin::Json& root);
  explicit MasterStationConfig(const quorin::Json& node);

  // The type without a time tag that answers an interrogation; 0 if there is none.
  static iec10x::AsduType DetectGIType(iec10x::AsduType configured);

  // The octets of a frame that are left for objects.
  int ObjectRoom() const;

  iec10x::SerialConfig serial;
  int link_address;
  int link_size;
  int respond_delay;       // microseconds
  int keep_alive_timeout;  // seconds
  bool single_byte_ack;
};

}  // namespace quorin::iec101
