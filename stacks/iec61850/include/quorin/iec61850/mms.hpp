#pragma once

#include "quorin/iec61850/ber.hpp"
#include "quorin/iec61850/variable.hpp"

// The PDUs of the Manufacturing Message Specification (ISO 9506) that IEC 61850 uses. Decoders throw DecodeError.
namespace quorin::iec61850::mms {

// PDU tags.
inline constexpr std::uint8_t kConfirmedRequest = 0xA0;
inline constexpr std::uint8_t kConfirmedResponse = 0xA1;
inline constexpr std::uint8_t kConfirmedError = 0xA2;
inline constexpr std::uint8_t kUnconfirmed = 0xA3;
inline constexpr std::uint8_t kReject = 0xA4;
inline constexpr std::uint8_t kInitiateRequest = 0xA8;
inline constexpr std::uint8_t kInitiateResponse = 0xA9;
inline constexpr std::uint8_t kConcludeRequest = 0x8B;
inline constexpr std::uint8_t kConcludeResponse = 0x8C;

// Service tags, the same in request and response except for the first two.
inline constexpr std::uint8_t kStatus = 0x80;
inline constexpr std::uint8_t kIdentify = 0x82;
inline constexpr std::uint8_t kGetNameList = 0xA1;
inline constexpr std::uint8_t kRead = 0xA4;
inline constexpr std::uint8_t kWrite = 0xA5;
inline constexpr std::uint8_t kGetVariableAccessAttributes = 0xA6;
inline constexpr std::uint8_t kGetNamedVariableListAttributes = 0xAC;

// What we offer, and after Negotiate what holds.
struct Limits {
  std::uint32_t pdu_size = 65000;
  std::uint32_t outstanding_calling = 5;
  std::uint32_t outstanding_called = 5;
  std::uint32_t nesting = 10;
  std::uint32_t version = 1;
  std::uint32_t parameters = 0b1000'1111;  // arrays, structures, named variables, alternate access, named lists
};

Bytes EncodeInitiate(std::uint8_t tag, const Limits& limits);
// The smaller of each of our limits and those in the peer's Initiate PDU.
Limits Negotiate(std::uint8_t tag, ByteView pdu);

struct Name {
  std::string domain;  // empty for a name of the whole device
  std::string item;

  bool operator==(const Name&) const = default;
};

// One step from a variable to a part of it.
struct Selection {
  enum Type { kComponent, kIndex, kRange, kUnsupported } type = kUnsupported;
  std::string component;
  std::uint32_t index = 0;
  std::uint32_t count = 0;  // of a range; 0 means up to the end
};

struct VariableSpec {
  Name name;
  std::vector<Selection> path;
};

// The variables that a service is about: a named list, or those spelled out.
struct Access {
  std::optional<Name> list;
  std::vector<VariableSpec> variables;
};

// The envelope of a confirmed service.
struct Confirmed {
  std::uint32_t invoke_id = 0;
  ber::Element service;
};

struct ServiceError {
  std::uint8_t error_class = 0;
  std::uint8_t code = 0;
};
inline constexpr ServiceError kResponseTooLarge{4, 3};
inline constexpr ServiceError kObjectNonExistent{7, 2};

Bytes EncodeConfirmed(std::uint8_t tag, std::uint32_t invoke_id, ByteView service);
Confirmed DecodeConfirmed(ByteView content);
Bytes EncodeError(std::uint32_t invoke_id, ServiceError error);
Bytes EncodeUnknownServiceReject(std::uint32_t invoke_id);
Bytes EncodeUnknownPduReject();
// The request that the content of an error or reject PDU is about.
std::optional<std::uint32_t> DecodeFailedInvokeId(ByteView content);

// Below, encoders give a whole service element and decoders take its content.

Bytes EncodeStatusResponse();
Bytes EncodeIdentifyResponse(const std::string& vendor, const std::string& model, const std::string& revision);

struct NameListRequest {
  enum ObjectClass { kVariables = 0, kVariableLists = 2, kDomains = 9 };
  std::int64_t object_class = -1;
  std::optional<std::string> domain;
  std::optional<std::string> continue_after;
};
NameListRequest DecodeNameListRequest(ByteView content);
// As many of the names as fit into `room` bytes.
Bytes EncodeNameListResponse(std::span<const std::string> names, std::size_t room);

Bytes EncodeTypeRequest(const Name& variable);
Name DecodeTypeRequest(ByteView content);
Bytes EncodeTypeResponse(const Variable& variable);
Variable DecodeTypeResponse(ByteView content);

Bytes EncodeMembersRequest(const Name& list);
Name DecodeMembersRequest(ByteView content);
Bytes EncodeMembersResponse(const std::vector<VariableSpec>& members);
std::vector<VariableSpec> DecodeMembersResponse(ByteView content);

struct ReadRequest {
  Access access;
  ByteView echo;  // the encoded access, when the client wants it repeated in the response
};
Bytes EncodeReadRequest(const Access& access);
ReadRequest DecodeReadRequest(ByteView content);
Bytes EncodeReadResponse(ByteView echo, ByteView encoded_values);
std::vector<Value> DecodeReadResponse(ByteView content);

// A write request or an information report.
struct Transfer {
  Access access;
  std::vector<Value> values;
};
Bytes EncodeWriteRequest(const Transfer& transfer);
Transfer DecodeTransfer(ByteView content);
Bytes EncodeWriteResponse(const std::vector<WriteError>& results);
std::vector<WriteError> DecodeWriteResponse(ByteView content);

// A whole PDU.
Bytes EncodeInformationReport(const Access& access, ByteView encoded_values);
// Takes the content of an unconfirmed PDU; nothing for any other service.
std::optional<Transfer> DecodeInformationReport(ByteView content);

}  // namespace quorin::iec61850::mms
