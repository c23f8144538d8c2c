#include "quorin/dlms/association.hpp"

#include "quorin/dlms/data.hpp"
#include "quorin/dlms/error.hpp"

namespace quorin::dlms {
namespace {

constexpr std::uint8_t kDlmsUa[] = {0x60, 0x85, 0x74, 0x05, 0x08};  // 2.16.756.5.8
constexpr std::uint8_t kVersion = 6;

enum Tag : std::uint8_t {
  kOctetString = 0x04,
  kObjectIdentifier = 0x06,
  kInitiateResponse = 0x08,
  kAarq = 0x60,
  kAare = 0x61,
  kCharString = 0x80,
  kAcseRequirements = 0x8A,
  kMechanismName = 0x8B,
  kContextName = 0xA1,
  kResult = 0xA2,
  kDiagnostic = 0xA3,
  kRespondingTitle = 0xA4,
  kCallingTitle = 0xA6,
  kRespondingAuthentication = 0xAA,
  kCallingAuthentication = 0xAC,
  kUserInformation = 0xBE,
};

Bytes Field(Tag tag, ByteView content) {
  ByteWriter out;
  WriteLength(out.U8(tag), content.size());
  return out.Append(content).Release();
}

Bytes Name(std::uint8_t kind, int number) { return ByteWriter().Append(kDlmsUa).U8(kind).UintBe(number, 1).Release(); }

Bytes ContextName(bool logical_names) { return Name(1, logical_names ? 1 : 2); }

Bytes InitiateRequest(const Settings& settings) {
  const std::uint32_t services = settings.logical_names ? conformance::kLogicalNames : conformance::kShortNames;
  ByteWriter out;
  out.U32Be(0x01000000).U8(kVersion).U32Be(0x5F1F0400).UintBe(services | settings.extra_conformance, 3);
  return out.U16Be(0xFFFF).Release();
}

// The content of the one field that these bytes are.
ByteView Inner(ByteView field) {
  ByteReader in(field);
  in.Skip(1);
  return ReadCounted(in);
}

void ReadInitiateResponse(ByteView bytes, Association& association) {
  ByteReader in(bytes);
  if (in.U8() != kInitiateResponse) throw Error(kConfirmedServiceError);
  if (in.U8() != 0) in.Skip(1);  // quality of service
  if (in.U8() != kVersion || in.U8() != 0x5F) throw DecodeError("Invalid initiate response");
  if (in.Peek() == 0x1F) in.Skip(1);  // older meters send a tag of one byte
  in.Skip(2);
  association.conformance = static_cast<std::uint32_t>(in.UintBe(3));
  if (const std::size_t size = in.U16Be(); size != 0) association.max_pdu_size = size;
}

int RefusalCode(ByteView diagnostic) {
  constexpr std::uint8_t kFromServiceUser = 0xA1;
  if (diagnostic.empty() || diagnostic.front() != kFromServiceUser) return kAssociationRejected;
  switch (diagnostic.back()) {
    case 2:
      return kContextNotSupported;
    case 11:
      return kMechanismNotRecognised;
    case 12:
    case 14:
      return kAuthenticationRequired;
    case 13:
      return kAuthenticationFailure;
    default:
      return kAssociationRejected;
  }
}

}  // namespace

std::uint32_t ServerAddress(std::uint32_t logical, std::uint32_t physical, int size) {
  return logical << (size < 4 && logical < 0x80 && physical < 0x80 ? 7 : 14) | physical;
}

std::uint32_t ServerAddressOfSerialNumber(std::uint32_t serial_number) {
  return 0x4000 | (serial_number % 10000 + 1000);
}

Message EncodeAarq(const Settings& settings, ByteView challenge) {
  using enum Authentication;
  const Authentication level = settings.authentication;
  if (level == kHighEcdsa) throw Error(kInvalidParameter);

  ByteWriter out;
  out.Append(Field(kContextName, Field(kObjectIdentifier, ContextName(settings.logical_names))));
  if (level == kHighGmac || level == kHighSha256) {
    out.Append(Field(kCallingTitle, Field(kOctetString, settings.keys.system_title)));
  }
  if (level != kNone) {
    out.Append(Field(kAcseRequirements, Bytes{0x07, 0x80}));
    out.Append(Field(kMechanismName, Name(2, static_cast<int>(level))));
    out.Append(
        Field(kCallingAuthentication, Field(kCharString, level == kLow ? AsBytes(settings.password) : challenge)));
  }
  const Bytes information = Field(kUserInformation, Field(kOctetString, InitiateRequest(settings)));
  Message aarq{Field(kAarq, out.Append(information).bytes())};
  if (level == kLow) aarq.secret_at = aarq.bytes.size() - information.size() - settings.password.size();
  return aarq;
}

Association DecodeAare(ByteView apdu, bool logical_names) {
  if (ByteReader(apdu).U8() != kAare) throw DecodeError("Not an AARE");
  Association association;
  ByteView context, result, diagnostic, information;
  for (ByteReader in(Inner(apdu)); !in.empty();) {
    const std::uint8_t tag = in.U8();
    const ByteView content = ReadCounted(in);
    if (tag == kContextName) context = Inner(content);
    if (tag == kResult) result = Inner(content);
    if (tag == kDiagnostic) diagnostic = content;
    if (tag == kRespondingTitle) association.system_title = ToBytes(Inner(content));
    if (tag == kRespondingAuthentication) association.challenge = ToBytes(Inner(content));
    if (tag == kUserInformation) information = content;
  }
  if (ByteReader(result).U8() != 0) throw Error(RefusalCode(diagnostic));
  if (!context.empty() && context.back() != ContextName(logical_names).back()) throw Error(kContextNotSupported);
  ReadInitiateResponse(Inner(information), association);
  return association;
}

}  // namespace quorin::dlms
