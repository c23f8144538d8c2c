/*
 * Answers the confirmed requests of one client from the server's model. OnPdu decodes a unit,
 * sends what Answer returns and only then lets the server send what is waiting, so that reports
 * follow the response. A service that fails as a whole throws ServiceFailure, which Answer turns
 * into an error; a read or write that fails for one variable puts the failure among the results,
 * and the others go on. The association calls back into this object through `this`, so the object
 * must keep its address.
 */
#include <algorithm>

#include "quorin/iec61850/server.hpp"

namespace quorin::iec61850 {
namespace {

// The most that a confirmed response adds to its service.
constexpr std::size_t kResponseHeader = 11;

// Ends a service with a Confirmed-Error.
struct ServiceFailure {
  mms::ServiceError error;
};

template <typename T>
T& Existing(T* object) {
  if (!object) throw ServiceFailure{mms::kObjectNonExistent};
  return *object;
}

void AppendRange(Bytes& out, const Variable& array, const mms::Selection& range) {
  const std::size_t size = array.kind == Kind::kArray ? array.children.size() : 0;
  // Compared by subtraction, so that a huge count cannot overflow a sum: of 10 elements, index 4
  // with count 6 passes and count 7 fails. Anything but an array has size 0 and fails here.
  if (range.index >= size || range.count > size - range.index) {
    return Value::Failure(AccessError::kNonExistent).AppendTo(out);
  }
  Bytes items;
  // A count of 0 runs from the index to the end of the array.
  const std::size_t end = range.count == 0 ? size : range.index + range.count;
  for (std::size_t i = range.index; i < end; ++i) AppendValue(items, array.children[i]);
  ber::AppendElement(out, static_cast<std::uint8_t>(Kind::kArray), items);
}

bool SelectsOnePart(std::span<const mms::Selection> path) {
  return std::ranges::all_of(path, [](const mms::Selection& step) {
    return step.type == mms::Selection::kComponent || step.type == mms::Selection::kIndex;
  });
}

}  // namespace

ServerConnection::ServerConnection(Server& server, Wire& wire, std::string address)
    : server_(server),
      peer_{std::move(address),
            Association(wire, {.authenticate = [this](const auto& password) { return server_.Authenticate(password); },
                               .pdu = [this](ByteView bytes) { OnPdu(bytes); }})} {}

void ServerConnection::OnPdu(ByteView bytes) {
  Association& association = peer_.association;
  const ber::Element pdu = ber::First(bytes);
  if (pdu.tag == mms::kConfirmedRequest) {
    association.Send(Answer(mms::DecodeConfirmed(pdu.content)));
    server_.SendWaiting();
  } else if (pdu.tag == mms::kConcludeRequest) {
    association.Send(ber::Encode(mms::kConcludeResponse, {}));
    server_.Forget(peer_);
  } else if (pdu.tag != mms::kReject) {
    // A reject is left unanswered, as answering it could set two sides rejecting each other
    // without end.
    association.Send(mms::EncodeUnknownPduReject());
  }
}

Bytes ServerConnection::Answer(const mms::Confirmed& request) {
  const ServerSettings& settings = server_.settings_;
  const ByteView content = request.service.content;
  Bytes service;
  // Only ServiceFailure is caught here; an error from decoding the request passes on to the
  // caller.
  try {
    switch (request.service.tag) {
      case mms::kStatus:
        service = mms::EncodeStatusResponse();
        break;
      case mms::kIdentify:
        service = mms::EncodeIdentifyResponse(settings.vendor, settings.model, settings.revision);
        break;
      case mms::kGetNameList:
        service = GetNameList(content);
        break;
      case mms::kGetVariableAccessAttributes:
        service = GetType(content);
        break;
      case mms::kGetNamedVariableListAttributes:
        service = GetMembers(content);
        break;
      case mms::kRead:
        service = Read(content);
        break;
      case mms::kWrite:
        service = Write(content);
        break;
      default:
        return mms::EncodeUnknownServiceReject(request.invoke_id);
    }
  } catch (const ServiceFailure& failure) {
    return mms::EncodeError(request.invoke_id, failure.error);
  }
  Bytes response = mms::EncodeConfirmed(mms::kConfirmedResponse, request.invoke_id, service);
  // The limit applies to the complete response, header included.
  if (response.size() <= peer_.association.max_pdu_size()) return response;
  return mms::EncodeError(request.invoke_id, mms::kResponseTooLarge);
}

Bytes ServerConnection::GetNameList(ByteView content) {
  using Request = mms::NameListRequest;
  const Request request = mms::DecodeNameListRequest(content);
  Model& model = server_.model_;
  const Variable* domain = request.domain ? &Existing(model.FindDomain(*request.domain)) : nullptr;

  // A class or scope that is not served leaves this empty, and the client gets an empty list
  // rather than an error.
  std::vector<std::string> few;
  if (request.object_class == Request::kDomains && !domain) {
    for (const Variable& device : model.domains) few.push_back(device.name);
  } else if (request.object_class == Request::kVariableLists && domain) {
    for (const DataSet& data_set : model.data_sets) {
      if (data_set.name.domain == domain->name) few.push_back(data_set.name.item);
    }
  }
  std::ranges::sort(few);
  const auto& names = request.object_class == Request::kVariables && domain ? server_.VariableNames(*domain) : few;
  // The name to continue after need not exist: with A, B and D, continuing after C starts at D.
  // This relies on both lists being sorted.
  const auto first = request.continue_after ? std::ranges::upper_bound(names, *request.continue_after) : names.begin();
  return mms::EncodeNameListResponse({first, names.end()}, peer_.association.max_pdu_size() - kResponseHeader);
}

Bytes ServerConnection::GetType(ByteView content) {
  return mms::EncodeTypeResponse(Existing(server_.model_.Find(mms::DecodeTypeRequest(content))));
}

Bytes ServerConnection::GetMembers(ByteView content) {
  return mms::EncodeMembersResponse(Existing(server_.model_.FindDataSet(mms::DecodeMembersRequest(content))).members);
}

// The result refers to the model or to the request itself, so `access` must outlive it.
const std::vector<mms::VariableSpec>& ServerConnection::Variables(const mms::Access& access) const {
  return access.list ? Existing(server_.model_.FindDataSet(*access.list)).members : access.variables;
}

Bytes ServerConnection::Read(ByteView content) {
  const mms::ReadRequest request = mms::DecodeReadRequest(content);
  Bytes values;
  const auto check_size = [&] {
    // Checked after each value, so that a large data set stops soon after passing the limit
    // instead of being encoded whole. Answer still checks the full response.
    if (values.size() > peer_.association.max_pdu_size()) throw ServiceFailure{mms::kResponseTooLarge};
  };
  if (request.access.list) {
    // The members of a data set were found when the model was read, and keep their addresses.
    for (const Variable* variable : Existing(server_.model_.FindDataSet(*request.access.list)).variables) {
      server_.AppendRead(values, *variable, peer_);
      check_size();
    }
  } else {
    for (const mms::VariableSpec& spec : request.access.variables) {
      AppendRead(values, spec);
      check_size();
    }
  }
  return mms::EncodeReadResponse(request.echo, values);
}

void ServerConnection::AppendRead(Bytes& out, const mms::VariableSpec& spec) {
  // A range may only come last. It is split off by taking 1 from the length, as true counts as 1,
  // and the steps before it must each pick one part.
  const bool range = !spec.path.empty() && spec.path.back().type == mms::Selection::kRange;
  const auto path = std::span(spec.path).first(spec.path.size() - range);
  if (!SelectsOnePart(path)) return Value::Failure(AccessError::kUnsupported).AppendTo(out);
  const Variable* variable = Select(server_.model_.Find(spec.name), path);
  if (!variable) return Value::Failure(AccessError::kNonExistent).AppendTo(out);
  // A range does not pass through the server's AppendRead, so it never selects a control.
  range ? AppendRange(out, *variable, spec.path.back()) : server_.AppendRead(out, *variable, peer_);
}

Bytes ServerConnection::Write(ByteView content) {
  const mms::Transfer request = mms::DecodeTransfer(content);
  const std::vector<mms::VariableSpec>& specs = Variables(request.access);
  // Nothing is written when the counts differ: 3 variables with 2 values get 3 errors.
  if (specs.size() != request.values.size()) return mms::EncodeWriteResponse({specs.size(), AccessError::kWrongType});
  std::vector<WriteError> results;
  // Results keep the order of the variables, and one refused write does not stop those after it.
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (!SelectsOnePart(specs[i].path)) {
      results.emplace_back(AccessError::kDenied);
    } else if (Variable* variable = Select(server_.model_.Find(specs[i].name), specs[i].path)) {
      results.push_back(server_.Write(*variable, request.values[i], peer_));
    } else {
      results.emplace_back(AccessError::kNonExistent);
    }
  }
  return mms::EncodeWriteResponse(results);
}

}  // namespace quorin::iec61850
