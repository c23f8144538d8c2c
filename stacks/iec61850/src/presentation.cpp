#include "presentation.hpp"

#include <algorithm>

#include "quorin/iec61850/ber.hpp"

namespace quorin::iec61850::presentation {
namespace {

using ber::Encode;

constexpr std::uint8_t kMode = 0xA0;
constexpr std::uint8_t kNormalParameters = 0xA2;
constexpr std::uint8_t kCallingSelector = 0x81;
constexpr std::uint8_t kCalledSelector = 0x82;
constexpr std::uint8_t kRespondingSelector = 0x83;
constexpr std::uint8_t kContextList = 0xA4;
constexpr std::uint8_t kResultList = 0xA5;
constexpr std::uint8_t kUserData = 0x61;
constexpr std::uint8_t kSingleValue = 0xA0;
constexpr std::uint8_t kOctetAligned = 0x81;

constexpr std::uint8_t kNormalMode[] = {0x80, 0x01, 0x01};
constexpr std::uint8_t kSelector[] = {0, 0, 0, 1};
constexpr std::uint8_t kAcseSyntax[] = {0x52, 0x01, 0x00, 0x01};       // 2.2.1.0.1
constexpr std::uint8_t kMmsSyntax[] = {0x28, 0xCA, 0x22, 0x02, 0x01};  // 1.0.9506.2.1
constexpr std::uint8_t kBerSyntax[] = {0x51, 0x01};                    // 2.1.1
constexpr std::uint8_t kAccepted[] = {0x80, 0x01, 0x00, 0x81, 0x02, 0x51, 0x01};
constexpr std::uint8_t kSyntaxNotSupported[] = {0x80, 0x01, 0x02, 0x82, 0x01, 0x01};

constexpr std::size_t kMaxContexts = 32;
constexpr std::size_t kMaxSelector = 16;

Bytes Context(std::uint32_t id, ByteView syntax) {
  return Encode(ber::kSequence, {ber::Integer(ber::kInteger, id), Encode(ber::kObjectId, {syntax}),
                                 Encode(ber::kSequence, {Encode(ber::kObjectId, {kBerSyntax})})});
}

Bytes InNormalMode(std::initializer_list<ByteView> parameters) {
  return Encode(ber::kSet, {Encode(kMode, {kNormalMode}), Encode(kNormalParameters, parameters)});
}

ByteView NormalParameters(ByteView bytes) {
  return ber::Require(ber::Reader(bytes).Expect(ber::kSet), kNormalParameters);
}

void ReadContexts(ByteView list, Proposal& proposal) {
  std::size_t count = 0;
  for (ber::Reader in(list); !in.empty();) {
    if (++count > kMaxContexts) throw DecodeError("Too many presentation contexts");
    const ByteView context = in.Expect(ber::kSequence);
    const std::uint32_t id = ber::ToUnsigned32(ber::Require(context, ber::kInteger));
    const ByteView syntax = ber::Require(context, ber::kObjectId);
    const bool acse = std::ranges::equal(syntax, kAcseSyntax);
    const bool mms = std::ranges::equal(syntax, kMmsSyntax);
    if (acse) proposal.acse_context = id;
    if (mms) proposal.mms_context = id;
    ber::AppendElement(proposal.results, ber::kSequence, acse || mms ? ByteView(kAccepted) : kSyntaxNotSupported);
  }
  if (proposal.acse_context == 0 || proposal.mms_context == 0) throw DecodeError("No context for ACSE or MMS");
}

}  // namespace

Bytes Connect(ByteView acse_request) {
  return InNormalMode({Encode(kCallingSelector, {kSelector}), Encode(kCalledSelector, {kSelector}),
                       Encode(kContextList, {Context(kAcseContext, kAcseSyntax), Context(kMmsContext, kMmsSyntax)}),
                       Data(kAcseContext, acse_request)});
}

Proposal DecodeConnect(ByteView bytes) {
  const ByteView parameters = NormalParameters(bytes);
  Proposal proposal;
  proposal.called_selector = ber::Find(parameters, kCalledSelector).value_or(ByteView());
  if (proposal.called_selector.size() > kMaxSelector) throw DecodeError("Presentation selector is too long");
  ReadContexts(ber::Require(parameters, kContextList), proposal);
  proposal.acse_request = DecodeData(parameters).data;
  return proposal;
}

Bytes Accept(const Proposal& proposal, ByteView acse_response) {
  const ByteView selector = proposal.called_selector;
  return InNormalMode({selector.empty() ? Bytes() : Encode(kRespondingSelector, {selector}),
                       Encode(kResultList, {proposal.results}), Data(proposal.acse_context, acse_response)});
}

ByteView DecodeAccept(ByteView bytes) { return DecodeData(NormalParameters(bytes)).data; }

Bytes Data(std::uint32_t context, ByteView data) {
  return Encode(kUserData,
                {Encode(ber::kSequence, {ber::Integer(ber::kInteger, context), Encode(kSingleValue, {data})})});
}

Payload DecodeData(ByteView bytes) {
  const ByteView fields = ber::Require(ber::Require(bytes, kUserData), ber::kSequence);
  return {ber::ToUnsigned32(ber::Require(fields, ber::kInteger)), EmbeddedValue(fields)};
}

ByteView EmbeddedValue(ByteView fields) {
  if (const auto value = ber::Find(fields, kSingleValue)) return *value;
  return ber::Require(fields, kOctetAligned);
}

}  // namespace quorin::iec61850::presentation
