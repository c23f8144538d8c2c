#pragma once

#include "quorin/dlms/association.hpp"

// High-level authentication: each side proves that it knows the secret by answering the other's challenge.
namespace quorin::dlms {

// Sixteen random bytes.
Bytes NewChallenge();

// The counter is used by kHighGmac alone, and must differ each time.
Bytes ClientProof(const Settings& settings, const Association& meter, ByteView own_challenge, std::uint32_t counter);

// Throws Error unless the proof is the meter's answer to our challenge.
void CheckMeterProof(const Settings& settings, const Association& meter, ByteView own_challenge, ByteView proof);

}  // namespace quorin::dlms
