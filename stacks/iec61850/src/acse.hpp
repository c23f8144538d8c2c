#pragma once

#include <optional>

#include "quorin/bytes/bytes.hpp"

// Association control (ISO 8650) for the MMS application context.
namespace quorin::iec61850::acse {

struct Request {
  std::optional<std::string> password;  // given only with the password mechanism
  ByteView initiate;
};

Bytes EncodeRequest(const Request& request, std::uint32_t mms_context);
Request DecodeRequest(ByteView bytes);

Bytes EncodeAcceptance(ByteView initiate_response, std::uint32_t mms_context);
// The MMS answer, or nothing when the association was rejected.
std::optional<ByteView> DecodeResponse(ByteView bytes);

Bytes EncodeReleaseResponse();

}  // namespace quorin::iec61850::acse
