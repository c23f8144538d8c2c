#pragma once

#include "quorin/bytes/bytes.hpp"

// The kernel of the ISO presentation protocol (ISO 8823), with one context for ACSE and one for MMS.
namespace quorin::iec61850::presentation {

// The contexts that our client proposes.
inline constexpr std::uint32_t kAcseContext = 1;
inline constexpr std::uint32_t kMmsContext = 3;

struct Payload {
  std::uint32_t context = 0;
  ByteView data;
};

struct Proposal {
  std::uint32_t acse_context = 0;
  std::uint32_t mms_context = 0;
  ByteView called_selector;
  Bytes results;  // the encoded answer to each proposed context
  ByteView acse_request;
};

Bytes Connect(ByteView acse_request);
Proposal DecodeConnect(ByteView bytes);

Bytes Accept(const Proposal& proposal, ByteView acse_response);
ByteView DecodeAccept(ByteView bytes);  // gives the ACSE response

Bytes Data(std::uint32_t context, ByteView data);
Payload DecodeData(ByteView bytes);

// The value in a presentation data value list or in an ASN.1 EXTERNAL, which have the same fields.
ByteView EmbeddedValue(ByteView fields);

}  // namespace quorin::iec61850::presentation
