#include "quorin/iec61850/mms.hpp"

#include <algorithm>

namespace quorin::iec61850::mms {
namespace {

using ber::Encode;

// Context tags by number. Their meaning differs from one ASN.1 type to the next.
constexpr std::uint8_t Field(int number) { return static_cast<std::uint8_t>(0x80 + number); }
constexpr std::uint8_t Group(int number) { return static_cast<std::uint8_t>(0xA0 + number); }

constexpr std::uint32_t kSmallestPdu = 64;
constexpr std::size_t kParameterBits = 11;
constexpr std::size_t kServiceBits = 85;
// Status, GetNameList, Identify, Read, Write, the two Get...Attributes, InformationReport and Conclude.
constexpr std::size_t kServices[] = {0, 1, 2, 4, 5, 6, 12, 79, 83};

Bytes EncodeName(const Name& name) {
  if (name.domain.empty()) return ber::Text(Field(0), name.item);
  return Encode(Group(1), {ber::Text(ber::kVisibleString, name.domain), ber::Text(ber::kVisibleString, name.item)});
}

Name DecodeName(ByteView bytes) {
  const ber::Element name = ber::First(bytes);
  if (name.tag == Field(0) || name.tag == Field(2)) return {"", ber::ToText(name.content)};
  if (name.tag != Group(1)) throw DecodeError("Invalid object name");
  ber::Reader in(name.content);
  std::string domain = ber::ToText(in.Expect(ber::kVisibleString));
  return {std::move(domain), ber::ToText(in.Expect(ber::kVisibleString))};
}

// A step that has a successor is wrapped together with it, and its tag number is one lower than that of a last step.
Bytes EncodePath(std::span<const Selection> path) {
  const Selection& step = path.front();
  const int last = path.size() == 1;
  Bytes selection = step.type == Selection::kComponent ? ber::Text(Field(last), step.component)
                                                       : ber::Integer(Field(1 + last), step.index);
  if (last) return selection;
  return Encode(Group(0), {selection, Encode(ber::kSequence, {EncodePath(path.subspan(1))})});
}

Selection DecodeSelection(std::uint32_t last_step_tag, ByteView content) {
  switch (last_step_tag) {
    case Field(1):
      return {.type = Selection::kComponent, .component = ber::ToText(content)};
    case Field(2):
      return {.type = Selection::kIndex, .index = ber::ToUnsigned32(content)};
    case Group(3):
      return {.type = Selection::kRange,
              .index = ber::ToUnsigned32(ber::Require(content, Field(0))),
              .count = ber::ToUnsigned32(ber::Require(content, Field(1)))};
    case Field(4):
      return {.type = Selection::kRange};
    default:
      return {};
  }
}

std::vector<Selection> DecodePath(ByteView bytes) {
  std::vector<Selection> path;
  while (path.size() < ber::kMaxDepth) {
    ber::Reader in(bytes);
    const ber::Element step = in.Next();
    if (!in.empty()) return {Selection()};  // several parts of one variable at once
    if (step.tag != Group(0)) {
      path.push_back(DecodeSelection(step.tag, step.content));
      return path;
    }
    ber::Reader fields(step.content);
    const ber::Element selection = fields.Next();
    path.push_back(DecodeSelection(selection.tag + 1, selection.content));
    bytes = fields.Expect(ber::kSequence);
  }
  throw DecodeError("Alternate access is nested too deeply");
}

Bytes EncodeVariables(std::uint8_t tag, const std::vector<VariableSpec>& variables) {
  Bytes list;
  for (const VariableSpec& variable : variables) {
    const Bytes path = variable.path.empty() ? Bytes() : Encode(Group(5), {EncodePath(variable.path)});
    ber::Append(list, Encode(ber::kSequence, {Encode(Group(0), {EncodeName(variable.name)}), path}));
  }
  return Encode(tag, {list});
}

// A variable that is given by address or description gets an empty name, which no model has.
std::vector<VariableSpec> DecodeVariables(ByteView list) {
  std::vector<VariableSpec> variables;
  for (ber::Reader in(list); !in.empty();) {
    const ByteView fields = in.Expect(ber::kSequence);
    VariableSpec& variable = variables.emplace_back();
    if (const auto name = ber::Find(fields, Group(0))) variable.name = DecodeName(*name);
    if (const auto path = ber::Find(fields, Group(5))) variable.path = DecodePath(*path);
  }
  return variables;
}

Bytes EncodeAccess(const Access& access) {
  return access.list ? Encode(Group(1), {EncodeName(*access.list)}) : EncodeVariables(Group(0), access.variables);
}

Access DecodeAccess(const ber::Element& access) {
  if (access.tag == Group(0)) return {.variables = DecodeVariables(access.content)};
  if (access.tag == Group(1)) return {.list = DecodeName(access.content)};
  throw DecodeError("Invalid variable access");
}

}  // namespace

Bytes EncodeInitiate(std::uint8_t tag, const Limits& limits) {
  std::vector<bool> services(kServiceBits);
  for (const std::size_t service : kServices) services[service] = true;
  const Bytes detail = Encode(Group(4), {ber::Integer(Field(0), limits.version),
                                         ber::Text(Field(1), Value::Bits(kParameterBits, limits.parameters).content()),
                                         ber::Text(Field(2), Value::BitString(services).content())});
  return Encode(tag,
                {ber::Integer(Field(0), limits.pdu_size), ber::Integer(Field(1), limits.outstanding_calling),
                 ber::Integer(Field(2), limits.outstanding_called), ber::Integer(Field(3), limits.nesting), detail});
}

Limits Negotiate(std::uint8_t tag, ByteView pdu) {
  const ber::Element initiate = ber::First(pdu);
  if (initiate.tag != tag) throw DecodeError("MMS initiation failed");
  const auto lower = [](std::uint32_t& limit, ByteView fields, int number) {
    if (const auto field = ber::Find(fields, Field(number))) limit = std::min(limit, ber::ToUnsigned32(*field));
  };
  Limits limits;
  lower(limits.pdu_size, initiate.content, 0);
  lower(limits.outstanding_calling, initiate.content, 1);
  lower(limits.outstanding_called, initiate.content, 2);
  lower(limits.nesting, initiate.content, 3);
  const ByteView detail = ber::Require(initiate.content, Group(4));
  lower(limits.version, detail, 0);
  limits.parameters &= Value(Kind::kBitString, ber::Require(detail, Field(1))).AsBits().value_or(0);
  if (limits.pdu_size < kSmallestPdu) throw DecodeError("MMS PDU size is too small");
  return limits;
}

Bytes EncodeConfirmed(std::uint8_t tag, std::uint32_t invoke_id, ByteView service) {
  return Encode(tag, {ber::Integer(ber::kInteger, invoke_id), service});
}

Confirmed DecodeConfirmed(ByteView content) {
  ber::Reader in(content);
  const std::uint32_t invoke_id = ber::ToUnsigned32(in.Expect(ber::kInteger));
  return {invoke_id, in.Next()};
}

Bytes EncodeError(std::uint32_t invoke_id, ServiceError error) {
  const Bytes error_class = Encode(Group(0), {ber::Integer(Field(error.error_class), error.code)});
  return Encode(kConfirmedError, {ber::Integer(Field(0), invoke_id), Encode(Group(2), {error_class})});
}

Bytes EncodeUnknownServiceReject(std::uint32_t invoke_id) {
  return Encode(kReject, {ber::Integer(Field(0), invoke_id), ber::Integer(Field(1), 1)});
}

Bytes EncodeUnknownPduReject() { return Encode(kReject, {ber::Integer(Field(5), 0)}); }

std::optional<std::uint32_t> DecodeFailedInvokeId(ByteView content) {
  const auto id = ber::Find(content, Field(0));
  return id ? std::optional(ber::ToUnsigned32(*id)) : std::nullopt;
}

Bytes EncodeStatusResponse() {
  // State changes are allowed, and the device is operational.
  return Encode(Group(0), {ber::Integer(Field(0), 0), ber::Integer(Field(1), 0)});
}

Bytes EncodeIdentifyResponse(const std::string& vendor, const std::string& model, const std::string& revision) {
  return Encode(Group(2), {ber::Text(Field(0), vendor), ber::Text(Field(1), model), ber::Text(Field(2), revision)});
}

NameListRequest DecodeNameListRequest(ByteView content) {
  NameListRequest request;
  if (const auto basic = ber::Find(ber::Require(content, Group(0)), Field(0))) {
    request.object_class = ber::ToInteger(*basic);
  }
  if (const auto domain = ber::Find(ber::Require(content, Group(1)), Field(1))) request.domain = ber::ToText(*domain);
  if (const auto last = ber::Find(content, Field(2))) request.continue_after = ber::ToText(*last);
  return request;
}

Bytes EncodeNameListResponse(std::span<const std::string> names, std::size_t room) {
  constexpr std::size_t kOverhead = 14;  // two headers, the flag and the header of one more name
  Bytes list;
  std::size_t count = 0;
  // An empty page would make the client ask for ever.
  while (count < names.size() && (count == 0 || list.size() + names[count].size() + kOverhead <= room)) {
    ber::AppendElement(list, ber::kVisibleString, AsBytes(names[count++]));
  }
  return Encode(kGetNameList, {Encode(Group(0), {list}), ber::Integer(Field(1), count < names.size())});
}

Bytes EncodeTypeRequest(const Name& variable) {
  return Encode(kGetVariableAccessAttributes, {Encode(Group(0), {EncodeName(variable)})});
}

Name DecodeTypeRequest(ByteView content) {
  const auto name = ber::Find(content, Group(0));
  return name ? DecodeName(*name) : Name();
}

Bytes EncodeTypeResponse(const Variable& variable) {
  const Bytes not_deletable = ber::Integer(Field(0), 0);
  return Encode(kGetVariableAccessAttributes, {not_deletable, Encode(Group(2), {EncodeType(variable)})});
}

Variable DecodeTypeResponse(ByteView content) { return DecodeType(ber::Require(content, Group(2))); }

Bytes EncodeMembersRequest(const Name& list) { return Encode(kGetNamedVariableListAttributes, {EncodeName(list)}); }

Name DecodeMembersRequest(ByteView content) { return DecodeName(content); }

Bytes EncodeMembersResponse(const std::vector<VariableSpec>& members) {
  const Bytes not_deletable = ber::Integer(Field(0), 0);
  return Encode(kGetNamedVariableListAttributes, {not_deletable, EncodeVariables(Group(1), members)});
}

std::vector<VariableSpec> DecodeMembersResponse(ByteView content) {
  return DecodeVariables(ber::Require(content, Group(1)));
}

Bytes EncodeReadRequest(const Access& access) { return Encode(kRead, {Encode(Group(1), {EncodeAccess(access)})}); }

ReadRequest DecodeReadRequest(ByteView content) {
  const ByteView access = ber::Require(content, Group(1));
  const auto echo = ber::Find(content, Field(0));
  return {DecodeAccess(ber::First(access)), echo && ber::ToInteger(*echo) != 0 ? access : ByteView()};
}

Bytes EncodeReadResponse(ByteView echo, ByteView encoded_values) {
  return Encode(kRead, {echo.empty() ? Bytes() : Encode(Group(0), {echo}), Encode(Group(1), {encoded_values})});
}

std::vector<Value> DecodeReadResponse(ByteView content) { return DecodeValues(ber::Require(content, Group(1))); }

Bytes EncodeWriteRequest(const Transfer& transfer) {
  return Encode(kWrite, {EncodeAccess(transfer.access), Encode(Group(0), {EncodeValues(transfer.values)})});
}

Transfer DecodeTransfer(ByteView content) {
  ber::Reader in(content);
  Access access = DecodeAccess(in.Next());
  Transfer transfer{std::move(access), DecodeValues(in.Expect(Group(0)))};
  if (!transfer.access.list && transfer.access.variables.size() != transfer.values.size()) {
    throw DecodeError("Variables and values differ in number");
  }
  return transfer;
}

Bytes EncodeWriteResponse(const std::vector<WriteError>& results) {
  Bytes list;
  for (const WriteError& error : results) {
    ber::Append(list, error ? ber::Integer(Field(0), static_cast<int>(*error)) : Encode(Field(1), {}));
  }
  return Encode(kWrite, {list});
}

std::vector<WriteError> DecodeWriteResponse(ByteView content) {
  std::vector<WriteError> results;
  for (ber::Reader in(content); !in.empty();) {
    const ber::Element result = in.Next();
    results.emplace_back();
    if (result.tag != Field(1)) results.back() = static_cast<AccessError>(ber::ToInteger(result.content));
  }
  return results;
}

Bytes EncodeInformationReport(const Access& access, ByteView encoded_values) {
  return Encode(kUnconfirmed, {Encode(Group(0), {EncodeAccess(access), Encode(Group(0), {encoded_values})})});
}

std::optional<Transfer> DecodeInformationReport(ByteView content) {
  const auto report = ber::Find(content, Group(0));
  return report ? std::optional(DecodeTransfer(*report)) : std::nullopt;
}

}  // namespace quorin::iec61850::mms
