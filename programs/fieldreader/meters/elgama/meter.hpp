#pragma once

#include "core/endpoint.hpp"
#include "meters/elgama/blocks_codec.hpp"

namespace quorin::elgama {

// What a meter line may still bring that no request waits for. It outlasts the job: a meter that answers the last
// request of one job late answers it in the next.
enum class Unasked { kNothing, kLeftOver, kLateAnswer };

// The requests of one job to one meter. Failures are logged as warnings; those of the transport are thrown.
class Iec62053_31 {
 public:
  // `line` keeps what the line may still bring from one job to the next; without it, the object keeps its own.
  Iec62053_31(protocols::Transport transport, std::int64_t meter_id, int meter_model, Unasked* line = nullptr)
      : io_(std::move(transport)), meter_id_(meter_id), meter_model_(meter_model), unasked_(line ? *line : own_) {}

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

  Unasked own_ = Unasked::kNothing;
  Unasked& unasked_;
};

}  // namespace quorin::elgama
