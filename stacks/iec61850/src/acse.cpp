#include "acse.hpp"

#include <algorithm>

#include "presentation.hpp"
#include "quorin/iec61850/ber.hpp"

namespace quorin::iec61850::acse {
namespace {

using ber::Encode;

constexpr std::uint8_t kAarq = 0x60;
constexpr std::uint8_t kAare = 0x61;
constexpr std::uint8_t kRlre = 0x63;
constexpr std::uint8_t kResult = 0xA2;
constexpr std::uint8_t kMechanism = 0x8B;
constexpr std::uint8_t kAuthenticationValue = 0xAC;
constexpr std::uint8_t kCharacterString = 0x80;
constexpr std::uint8_t kUserInformation = 0xBE;

constexpr std::uint8_t kMmsApplication[] = {0xA1, 0x07, 0x06, 0x05, 0x28, 0xCA, 0x22, 0x02, 0x03};  // 1.0.9506.2.3
// The titles 1.1.1.999.1 and 1.1.1.999, each with the qualifier 12: what most IEDs are delivered with.
constexpr std::uint8_t kCalled[] = {0xA2, 0x07, 0x06, 0x05, 0x29, 0x01, 0x87, 0x67, 0x01, 0xA3, 0x03, 0x02, 0x01, 0x0C};
constexpr std::uint8_t kCalling[] = {0xA6, 0x06, 0x06, 0x04, 0x29, 0x01, 0x87, 0x67, 0xA7, 0x03, 0x02, 0x01, 0x0C};
constexpr std::uint8_t kAuthenticationRequired[] = {0x8A, 0x02, 0x04, 0x80};
constexpr std::uint8_t kPasswordMechanism[] = {0x52, 0x03, 0x01};  // 2.2.3.1
constexpr std::uint8_t kAccepted[] = {0xA2, 0x03, 0x02, 0x01, 0x00, 0xA3, 0x05, 0xA1, 0x03, 0x02, 0x01, 0x00};
constexpr std::uint8_t kNormalRelease[] = {0x80, 0x01, 0x00};

Bytes UserInformation(ByteView pdu, std::uint32_t context) {
  return Encode(kUserInformation,
                {Encode(ber::kExternal, {ber::Integer(ber::kInteger, context), Encode(0xA0, {pdu})})});
}

ByteView ReadUserInformation(ByteView fields) {
  return presentation::EmbeddedValue(ber::Require(ber::Require(fields, kUserInformation), ber::kExternal));
}

std::optional<std::string> ReadPassword(ByteView fields) {
  const auto mechanism = ber::Find(fields, kMechanism);
  const auto value = ber::Find(fields, kAuthenticationValue);
  if (!mechanism || !value || !std::ranges::equal(*mechanism, kPasswordMechanism)) return std::nullopt;
  const auto text = ber::Find(*value, kCharacterString);
  return text ? std::optional(ber::ToText(*text)) : std::nullopt;
}

}  // namespace

Bytes EncodeRequest(const Request& request, std::uint32_t mms_context) {
  Bytes authentication;
  if (request.password) {
    authentication = ToBytes(kAuthenticationRequired);
    ber::AppendElement(authentication, kMechanism, kPasswordMechanism);
    ber::AppendElement(authentication, kAuthenticationValue, ber::Text(kCharacterString, *request.password));
  }
  return Encode(kAarq,
                {kMmsApplication, kCalled, kCalling, authentication, UserInformation(request.initiate, mms_context)});
}

Request DecodeRequest(ByteView bytes) {
  const ByteView fields = ber::Reader(bytes).Expect(kAarq);
  return {ReadPassword(fields), ReadUserInformation(fields)};
}

Bytes EncodeAcceptance(ByteView initiate_response, std::uint32_t mms_context) {
  return Encode(kAare, {kMmsApplication, kAccepted, UserInformation(initiate_response, mms_context)});
}

std::optional<ByteView> DecodeResponse(ByteView bytes) {
  const ByteView fields = ber::Reader(bytes).Expect(kAare);
  if (ber::ToInteger(ber::Require(ber::Require(fields, kResult), ber::kInteger)) != 0) return std::nullopt;
  return ReadUserInformation(fields);
}

Bytes EncodeReleaseResponse() { return Encode(kRlre, {kNormalRelease}); }

}  // namespace quorin::iec61850::acse
