#pragma once

#include <array>

#include "quorin/iec10x/asdu_type.hpp"

namespace quorin::iec10x {

// clang-format off
enum Field : std::uint8_t {
  kNone,
  kSiq, kDiq, kVti, kBsi, kNva, kSva, kFloat, kBcr, kSco, kDco, kRco,  // values
  kQds, kQos, kCoi, kQoi, kQcc, kFbp,                                  // descriptors and qualifiers
  kCp16, kCp24, kCp56,                                                 // times
};
// clang-format on

// The fields of an element in wire order, filled up with kNone.
using Layout = std::array<Field, 3>;

// All kNone for an unsupported type.
Layout LayoutOf(AsduType type);

}  // namespace quorin::iec10x
