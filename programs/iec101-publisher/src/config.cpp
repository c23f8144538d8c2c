#include "config.hpp"

#include <algorithm>

#include "quorin/json.hpp"

namespace quorin::iec101 {
namespace {

using iec10x::AsduType;
using quorin::Json;

constexpr publisher::Dialect kDialect{.log_prefix = kLog,
                                      .status_by_tag_job_todo = false,
                                      .bitstring_commands = true,
                                      .untyped_commands = false,
                                      .interrogation_type = MasterStationConfig::DetectGIType};

}  // namespace

MasterStationConfig MasterStationConfig::FromRoot(const Json& root) {
  const auto devices = root.get_child_optional("devices");
  if (devices && devices->empty()) throw std::runtime_error("devices is empty");
  return MasterStationConfig(devices ? devices->back().second : root);
}

MasterStationConfig::MasterStationConfig(const Json& node)
    : Station(node, kDialect),
      serial(node),
      link_address(node.get<int>("link_address")),
      link_size(node.get<int>("link_size")),
      respond_delay(node.get<int>("respond_delay")),
      keep_alive_timeout(node.get("keep_alive_timeout", 60)),
      single_byte_ack(node.get("single_byte_ack", true)) {
  RequireRange("link_size", link_size, 1, 2);
  RequireRange("link_address", link_address, 0, link_size == 1 ? 0xFF : 0xFFFF);
  ReadSignals(node);
}

AsduType MasterStationConfig::DetectGIType(AsduType configured) {
  // Types 1 to 16 come in pairs, without a tag and with a short one; 30 to 37 are the same eight with a long tag.
  // A normalised value without quality has no tag to drop, and a master that interrogates expects it too.
  const int type = static_cast<int>(configured);
  if (type >= 1 && type <= 16) return static_cast<AsduType>((type - 1) | 1);
  if (type >= 30 && type <= 37) return static_cast<AsduType>((type - 30) * 2 + 1);
  if (configured == AsduType::M_ME_ND_1) return configured;
  return AsduType::TYPEUNDEF;
}

int MasterStationConfig::ObjectRoom() const {
  constexpr int kLongestFrame = 261;
  constexpr int kFixedOctets = 9;
  return std::clamp(message_size, 0, kLongestFrame) - kFixedOctets - link_size - cot_size - asdu_size;
}

}  // namespace quorin::iec101
