#pragma once

#include <optional>

#include "quorin/bytes/bytes.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/iec10x/asdu_type.hpp"
#include "quorin/iec10x/elements.hpp"
#include "quorin/iec10x/time_tags.hpp"

namespace quorin::iec10x {

// The decoded content of one information element. Decoding sets what the type carries and leaves the rest.
//
// Normalised values are the raw 16-bit numbers, not fractions. A value too large for its field loses its high bits,
// which is how unsigned registers pass through the signed types.
struct AsduConversion {
  bool ov = false, bl = false, sb = false, nt = false, iv = false;
  bool t = false;               // a step position is in transit
  bool se = false;              // select rather than execute
  bool ca = false, cy = false;  // counter adjusted, carry
  bool bs1 = false;             // initialised after a change of local parameters
  std::optional<int> qu;
  std::optional<int> ql;
  std::optional<std::uint8_t> qoi;
  std::optional<std::uint8_t> qcc;
  std::optional<std::array<std::uint8_t, 2>> test_pattern;
  std::optional<int> coi;
  std::optional<std::uint8_t> sequence_number;
  std::optional<double> value;
  std::optional<CP56Time2a> time;
  int time_kind = 0;  // the size of the tag that `time` was made from; 0 for none

  // Decodes the element at the front of `data` and returns its length. Throws ShortBuffer, changing nothing, if it is
  // not all there. This and GetVector throw std::bad_alloc for an unsupported type.
  int Set(ByteView data, AsduType type);

  // An absent value goes out as 0 (NaN in a float) marked not topical, an absent time as a zero tag marked invalid.
  Bytes GetVector(AsduType type) const;
  void Write(AsduType type, ByteWriter& out) const;

  void Set(const SIQ& siq);
  void Set(const DIQ& diq);
  void Set(const QDS& qds);
  void Set(const VTI& vti);
  void Set(const QOS& qos);
  void Set(const SCO& sco);
  void Set(const DCO& dco);
  void Set(const RCO& rco);
  void Set(const BCR& bcr);
  void Set(const CP24Time2a& tag);
  void Set(const CP56Time2a& tag);

  // NaN means no value.
  void SetValue(const double& number);
  void SetValue(const le_float_t& number);

  void Get(SIQ& siq) const;
  void Get(DIQ& diq) const;
  void Get(QDS& qds) const;
  void Get(VTI& vti) const;
  void Get(QOS& qos) const;
  void Get(SCO& sco) const;
  void Get(DCO& dco) const;
  void Get(RCO& rco) const;
  void Get(BCR& bcr) const;
  void Get(le_uint32_t& bits) const;
  void Get(CP24Time2a& tag) const;
  void Get(CP56Time2a& tag) const;
  void GetScaledValue(le_int16_t& number) const;
  void GetFloatValue(le_float_t& number) const;
};

}  // namespace quorin::iec10x
