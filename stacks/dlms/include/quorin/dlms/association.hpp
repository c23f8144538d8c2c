#pragma once

#include "quorin/dlms/link.hpp"

// Opening an application association: the AARQ and the AARE. No APDU is ever ciphered.
namespace quorin::dlms {

enum class Authentication { kNone, kLow, kHigh, kHighMd5, kHighSha1, kHighGmac, kHighSha256, kHighEcdsa };

namespace conformance {
inline constexpr std::uint32_t kLogicalNames = 0x001E5D;
inline constexpr std::uint32_t kShortNames = 0x1C0320;
inline constexpr std::uint32_t kGeneralProtection = 0x400000;
inline constexpr std::uint32_t kMultipleReferences = 0x000200;
inline constexpr std::uint32_t kAccess = 0x000040;
inline constexpr std::uint32_t kParameterizedAccess = 0x000020;
inline constexpr std::uint32_t kSelectiveAccess = 0x000004;
}  // namespace conformance

// For the levels kHighGmac and kHighSha256.
struct Keys {
  Bytes system_title;        // 8 bytes
  Bytes block_cipher_key;    // 16 bytes
  Bytes authentication_key;  // 16 bytes
};

struct Settings {
  bool logical_names = true;
  std::uint32_t client_address = 16;
  std::uint32_t server_address = 1;
  Interface interface = Interface::kHdlc;
  Authentication authentication = Authentication::kNone;
  std::string password;
  Keys keys;
  std::uint32_t extra_conformance = 0;  // proposed beside the usual services
};

// What the meter agreed to.
struct Association {
  std::uint32_t conformance = 0;
  std::size_t max_pdu_size = 0xFFFF;
  Bytes system_title;
  Bytes challenge;
};

std::uint32_t ServerAddress(std::uint32_t logical, std::uint32_t physical, int size);
std::uint32_t ServerAddressOfSerialNumber(std::uint32_t serial_number);

// The challenge is used from kHigh up. Throws Error for kHighEcdsa, for which there are no keys.
Message EncodeAarq(const Settings& settings, ByteView challenge);

// Throws Error when the meter refuses.
Association DecodeAare(ByteView apdu, bool logical_names);

}  // namespace quorin::dlms
