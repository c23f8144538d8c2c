#pragma once

#include "core/endpoint.hpp"
#include "meters/elgama/blocks_codec.hpp"

namespace quorin::elgama {

// The requests of one job to one meter. Failures are logged as warnings; those of the transport are thrown.
class Iec62053_31 {
 public:
  Iec62053_31(protocols::Transport transport, std::int64_t meter_id, int meter_model)
      : io_(std::move(transport)), meter_id_(meter_id), meter_model_(meter_model) {}

  // Throws when the meter does not give them.
  IEC_62056_Meter_Parameters GetKoefs();

  // Empty on failure. Throws std::bad_optional_access when the block needs a coefficient that is not known.
  Readings GetValues(const IEC_62056_Meter_Parameters& parameters, std::uint32_t code, std::size_t code_size);

 private:
  void DropUnasked();
  void SendRequest(std::uint32_t code, std::size_t code_size);
  Bytes ReceiveFrame();
  Bytes ReceiveData();
  Bytes Request(std::uint32_t code, std::size_t code_size);
  void AddTimes(Readings& readings, Decoder decoder, const Block& block);
  void ErrorTreat(const DecodeError& error) const;

  const protocols::Transport io_;
  const std::int64_t meter_id_;
  const int meter_model_;

  // What the line may still bring that no request of ours waits for.
  enum class Unasked { kNothing, kLeftOver, kLateAnswer } unasked_ = Unasked::kNothing;
};

}  // namespace quorin::elgama
