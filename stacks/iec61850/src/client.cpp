#include "quorin/iec61850/client.hpp"

#include <algorithm>
#include <utility>

#include "quorin/iec61850/model.hpp"

namespace quorin::iec61850 {
namespace {

std::optional<Value> DecodeOneValue(ByteView response) {
  std::vector<Value> values = mms::DecodeReadResponse(response);
  if (values.size() != 1 || values[0].kind() == Kind::kFailure) return std::nullopt;
  return std::move(values[0]);
}

std::vector<std::string> DecodeDirectory(ByteView response) {
  std::vector<std::string> directory;
  for (const mms::VariableSpec& member : mms::DecodeMembersResponse(response)) {
    directory.push_back(MemberReference(member));
  }
  return directory;
}

// The components have no names on the wire. An unbuffered block has Resv in third place, which shifts the rest.
std::optional<ReportBlockState> ToReportBlock(const mms::Name& name, const Value& block) {
  constexpr std::size_t kUnbufferedFields = 11;
  constexpr std::size_t kEntryIdField = 11;
  const std::vector<Value>& fields = block.items();
  if (fields.size() < kUnbufferedFields) return std::nullopt;
  const bool buffered = fields[2].kind() != Kind::kBoolean;
  const std::size_t shift = buffered ? 0 : 1;
  const Value& triggers = fields[7 + shift];
  const auto enabled = fields[1].AsBoolean();
  const auto period = fields[8 + shift].AsInteger();
  if (fields[0].kind() != Kind::kVisibleString || !enabled || !triggers.AsBits() || !period) return std::nullopt;

  ReportBlockState state{.name = name,
                         .report_id = fields[0].content().empty() ? ToText(name) : fields[0].content(),
                         .data_set = fields[2 + shift].content(),
                         .enabled = *enabled,
                         .triggers = triggers,
                         .integrity_period_ms = static_cast<std::uint32_t>(*period)};
  if (buffered && fields.size() > kEntryIdField && fields[kEntryIdField].kind() == Kind::kOctets) {
    state.entry_id = fields[kEntryIdField];
  }
  return state;
}

void AddField(mms::Transfer& transfer, const mms::Name& block, const char* field, Value value) {
  transfer.access.variables.push_back({{block.domain, block.item + "$" + field}});
  transfer.values.push_back(std::move(value));
}

}  // namespace

Client::Client(Wire& wire, Clock& clock, std::function<void()> on_associated)
    : clock_(clock),
      association_(wire, {.opened = std::move(on_associated), .pdu = [this](ByteView bytes) { OnPdu(bytes); }}) {}

template <typename T, typename Decoder>
void Client::Ask(Bytes service, Decoder decode, Callback<T> done) {
  requests_.push_back({std::move(service), [decode, done = std::move(done)](std::optional<ByteView> response) {
                         done(response ? std::optional<T>(decode(*response)) : std::nullopt);
                       }});
  SendNext();
}

void Client::Read(const mms::Name& variable, Callback<Value> done) {
  Ask(mms::EncodeReadRequest({.variables = {{variable}}}), DecodeOneValue, std::move(done));
}

void Client::Write(const mms::Transfer& transfer, Callback<std::vector<WriteError>> done) {
  const auto decode = [count = transfer.values.size()](ByteView response) {
    std::vector<WriteError> results = mms::DecodeWriteResponse(response);
    return results.size() == count ? std::optional(std::move(results)) : std::nullopt;
  };
  Ask(mms::EncodeWriteRequest(transfer), decode, std::move(done));
}

void Client::GetType(const mms::Name& variable, Callback<Variable> done) {
  Ask(mms::EncodeTypeRequest(variable), mms::DecodeTypeResponse, std::move(done));
}

void Client::GetDataSetDirectory(const std::string& reference, Callback<std::vector<std::string>> done) {
  Ask(mms::EncodeMembersRequest(NameOf(reference)), DecodeDirectory, std::move(done));
}

void Client::ReadDataSet(const std::string& reference, Callback<std::vector<Value>> done) {
  Ask(mms::EncodeReadRequest({.list = NameOf(reference)}), mms::DecodeReadResponse, std::move(done));
}

void Client::ReadReportBlock(const std::string& reference, Callback<ReportBlockState> done) {
  const mms::Name name = NameOf(reference);
  Read(name, [name, done = std::move(done)](std::optional<Value> block) {
    done(block ? ToReportBlock(name, *block) : std::nullopt);
  });
}

void Client::EnableReportBlock(const ReportBlockState& block, std::size_t member_count, ReportHandler handler,
                               std::function<void(EnableResult)> done) {
  subscriptions_[ToText(block.name)] = {block.report_id, block.data_set, member_count, std::move(handler)};
  if (block.entry_id) {
    // When the server no longer has that entry it starts from its oldest, which is no reason to give up.
    mms::Transfer position;
    AddField(position, block.name, "EntryID", *block.entry_id);
    Write(position, [](const auto&) {});
  }

  // An enabled block refuses settings and a disabled one an interrogation, hence the order.
  constexpr std::size_t kEnableField = 2;
  mms::Transfer transfer;
  AddField(transfer, block.name, "TrgOps", block.triggers);
  AddField(transfer, block.name, "IntgPd", Value::Unsigned(block.integrity_period_ms));
  AddField(transfer, block.name, "RptEna", Value::Boolean(true));
  AddField(transfer, block.name, "GI", Value::Boolean(true));
  Write(transfer, [done = std::move(done)](std::optional<std::vector<WriteError>> errors) {
    if (!errors) return done({});
    done({.all_accepted = std::ranges::none_of(*errors, [](WriteError error) { return error.has_value(); }),
          .enabled = !(*errors)[kEnableField]});
  });
}

Client::TerminationHandler Client::ExpectTerminations(const mms::Name& operate, TerminationHandler handler) {
  return std::exchange(termination_handlers_[ToText(operate)], std::move(handler));
}

void Client::Wake() {
  if (timeout_.Expired()) Complete(std::nullopt);
}

void Client::SendNext() {
  if (requests_.empty() || timeout_.running()) return;
  timeout_.Start(kRequestTimeout);
  association_.Send(mms::EncodeConfirmed(mms::kConfirmedRequest, ++invoke_id_, requests_.front().service));
}

void Client::Complete(std::optional<ByteView> response) {
  timeout_.Cancel();
  const Request request = std::move(requests_.front());
  requests_.pop_front();
  request.done(response);
  SendNext();
}

void Client::OnPdu(ByteView bytes) {
  const ber::Element pdu = ber::First(bytes);
  switch (pdu.tag) {
    case mms::kConfirmedResponse:
      return OnResponse(mms::DecodeConfirmed(pdu.content));
    case mms::kConfirmedError:
    case mms::kReject:
      if (timeout_.running() && mms::DecodeFailedInvokeId(pdu.content) == invoke_id_) Complete(std::nullopt);
      return;
    case mms::kUnconfirmed:
      if (auto report = mms::DecodeInformationReport(pdu.content)) OnInformationReport(std::move(*report));
      return;
    case mms::kConfirmedRequest:
      return association_.Send(mms::EncodeUnknownServiceReject(mms::DecodeConfirmed(pdu.content).invoke_id));
    case mms::kConcludeRequest:
      association_.Send(ber::Encode(mms::kConcludeResponse, {}));
      return association_.Close("Concluded by the server");
    default:
      return association_.Send(mms::EncodeUnknownPduReject());
  }
}

void Client::OnResponse(const mms::Confirmed& response) {
  // An answer that comes after its time-out belongs to nobody.
  if (!timeout_.running() || response.invoke_id != invoke_id_) return;
  if (response.service.tag != requests_.front().service[0]) throw DecodeError("Response to another service");
  Complete(response.service.content);
}

void Client::OnInformationReport(mms::Transfer transfer) {
  if (transfer.access.list == kReportList) return OnReport(DecodeReport(std::move(transfer.values)));
  const auto termination = DecodeTermination(transfer);
  if (!termination) return;
  const auto found = termination_handlers_.find(ToText(termination->service));
  if (found == termination_handlers_.end()) return;
  if (const TerminationHandler handler = found->second) handler(termination->failure);
}

// Blocks may share a report identifier. Then the name of the data set, or else its size, has to tell them apart.
void Client::OnReport(Report report) {
  const Subscription* match = nullptr;
  int best = -1;
  for (const auto& [block, subscription] : subscriptions_) {
    if (subscription.report_id != report.id) continue;
    const int fit = 2 * (subscription.data_set == report.data_set) + (subscription.member_count == report.member_count);
    if (fit == best && subscription.data_set != match->data_set) report.ambiguous = true;
    if (fit <= best) continue;
    best = fit;
    match = &subscription;
    report.ambiguous = false;
  }
  if (match) match->handler(report);
}

}  // namespace quorin::iec61850
