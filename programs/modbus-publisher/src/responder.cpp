#include "responder.hpp"

#include <algorithm>
#include <type_traits>

#include "log_prefixes.hpp"
#include "quorin/log/colours.hpp"

namespace modbusPublisher {
namespace {

using namespace quorin::log::colour;
using namespace quorin::modbus;
using quorin::Bytes;

constexpr std::size_t kShortestRequest = 8;
constexpr std::size_t kLongestRtuRequest = 264;  // with a byte count of 255

struct Service {
  ProtocolData::Function function;
  Table table;
  bool writes;
  std::size_t limit;  // of the quantity
};

constexpr Service kServices[] = {
    {ProtocolData::READ_COIL_STATUS, kCoils, false, 2000},
    {ProtocolData::READ_INPUT_STATUS, kDiscreteInputs, false, 2000},
    {ProtocolData::READ_HOLDING_REGISTERS, kHoldingRegisters, false, 125},
    {ProtocolData::READ_INPUT_REGISTERS, kInputRegisters, false, 125},
    {ProtocolData::FORCE_SINGLE_COIL, kCoils, true, 1},
    {ProtocolData::PRESET_SINGLE_REGISTER, kHoldingRegisters, true, 1},
    {ProtocolData::FORCE_MULTIPLE_COILS, kCoils, true, 1968},
    {ProtocolData::PRESET_MULTIPLE_REGISTERS, kHoldingRegisters, true, 123},
};

const Service* FindService(int function) {
  const auto* service = std::find_if(std::begin(kServices), std::end(kServices),
                                     [&](const Service& candidate) { return candidate.function == function; });
  return service == std::end(kServices) ? nullptr : service;
}

void LogValues(const ProtocolData& answer) {
  if (!quorin::log::LevelValid(quorin::log::kDebug)) return;
  int index = answer.start / 8 % 256;
  for (const int byte : PackBits(answer.coils)) {
    QLOG_DEBUG(kLogPrefix) << kGreen << "[" << index++ << "] Status: " << byte;
  }
  index = answer.start;
  for (const int value : answer.registers) {
    QLOG_DEBUG(kLogPrefix) << kGreen << "[" << index++ << "] Register value: " << value;
  }
}

}  // namespace

Bytes Responder::Receive(quorin::ByteView bytes) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  QLOG_DEBUG(kLogPrefix) << kBlue << "[RX] " << quorin::log::GetHexStr(buffer_);
  Drop(still_to_drop_);
  if (since_refusal_) SkipToRtuFrame(bytes);

  Bytes answers;
  while (true) {
    if (mode_ == Mode::ASCII) SkipToAsciiFrame();
    if (!WorthParsing()) return answers;
    const Error error = ParseAndRespond(answers);
    if (error.code == Error::kIncomplete) return answers;
    Drop(error.complete() ? error.length : RefusedLength());
    if (mode_ == Mode::RTU && !error.complete() && !since_refusal_) since_refusal_.emplace();
  }
}

// Only the RTU requests of some functions that we do not serve are shorter than the rest.
bool Responder::WorthParsing() const {
  return buffer_.size() >= kShortestRequest || (mode_ == Mode::RTU && buffer_.size() >= 4 && !FindService(buffer_[1]));
}

Error Responder::ParseAndRespond(Bytes& answers) {
  if (mode_ == Mode::TCP) return Respond(ParseTcpRequest(buffer_), answers);
  return mode_ == Mode::RTU ? Respond(ParseRtuRequest(buffer_), answers) : Respond(ParseAsciiRequest(buffer_), answers);
}

template <typename Frame>
Error Responder::Respond(Parsed<Frame> parsed, Bytes& answers) {
  if (!parsed.error.complete()) return parsed.error;
  Frame& request = parsed.request;
  QLOG_DEBUG(kLogPrefix) << kCyan << request.DescribeRequest();

  RegisterMap::Exception exception;
  if constexpr (std::is_same_v<Frame, Tcp>) {
    exception = Execute(request, request.unit_id);
  } else {
    exception = Execute(request, request.slave_address);
  }
  const Bytes answer = exception ? request.CreateErrorResponse(exception) : request.CreateResponse();
  QLOG_DEBUG(kLogPrefix) << kYellow << "[TX] " << quorin::log::GetHexStr(answer);
  QLOG_DEBUG(kLogPrefix) << "-";
  answers.insert(answers.end(), answer.begin(), answer.end());
  return parsed.error;
}

// Leaves the values of the answer in the request.
RegisterMap::Exception Responder::Execute(ProtocolData& request, int unit) {
  const Service& service = *FindService(request.function);
  if (request.quantity == 0 || request.quantity > service.limit) return ProtocolData::ILLEGAL_DATA_VALUE;
  const triple_key start{unit, service.table, request.start};
  const bool bits = HoldsBits(service.table);

  RegisterMap::Words words;
  if (service.writes) {
    words = bits ? RegisterMap::Words(request.coils.begin(), request.coils.end()) : request.registers;
    if (words.size() < request.quantity) return ProtocolData::ILLEGAL_DATA_VALUE;
    words.resize(request.quantity);
    return map_.SetSignals(start, words);
  }

  if (const auto exception = map_.GetData(words, start, request.quantity)) return exception;
  if (bits) {
    request.coils.assign(words.begin(), words.end());
  } else {
    request.registers = std::move(words);
  }
  LogValues(request);
  return ProtocolData::NO_ERROR;
}

// Where a request that is not answered ends. Only a TCP header says so; on a serial line all that has come goes.
std::size_t Responder::RefusedLength() const {
  if (mode_ != Mode::TCP) return buffer_.size();
  Tcp header;
  header.ReadHeader(buffer_);
  return header.length <= kLongestTcpLength ? Tcp::kHeaderSize - 1 + header.length : buffer_.size();
}

// A frame begins at the last colon before its line feed. Without this, the tail of one refused frame would spoil the
// head of the next, and so on for as long as frames arrive in pieces.
void Responder::SkipToAsciiFrame() {
  const std::string_view text = quorin::AsText(buffer_);
  const std::size_t colon = text.find(':');
  Drop(colon == text.npos ? text.size() : text.rfind(':', text.find('\n', colon)));
}

// RTU has no start character, so after a refusal only a good CRC shows where a frame begins. A request counts only as
// its last byte arrives: found any later, it would be a write that its master has given up or repeated.
void Responder::SkipToRtuFrame(quorin::ByteView fresh) {
  Bytes& heard = *since_refusal_;
  if (heard.size() > kLongestRtuRequest) heard.erase(heard.begin(), heard.end() - kLongestRtuRequest);
  const std::size_t seen = heard.size();
  heard.insert(heard.end(), fresh.begin(), fresh.end());
  if (const std::optional<std::size_t> start = FindRtuRequest(heard, seen)) {
    buffer_.assign(heard.begin() + *start, heard.end());
    since_refusal_.reset();
  }
}

void Responder::Drop(std::size_t count) {
  const std::size_t present = std::min(count, buffer_.size());
  buffer_.erase(buffer_.begin(), buffer_.begin() + present);
  still_to_drop_ = count - present;
}

}  // namespace modbusPublisher
