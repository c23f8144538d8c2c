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
constexpr std::size_t kLongestAsciiFrame = 1 + 2 * (kLongestRtuRequest - 1) + 2;
constexpr std::size_t kSilencesKept = 8;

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

const Bytes& Responder::Receive(quorin::ByteView bytes) {
  answers_.clear();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  QLOG_DEBUG(kLogPrefix) << kBlue << "[RX] " << quorin::log::GetHexStr(buffer_);
  Drop(still_to_drop_);
  if (since_refusal_) SkipToRtuFrame(bytes);

  while (true) {
    if (mode_ == Mode::ASCII ? !SkipToAsciiFrame() : !WorthParsing()) return answers_;
    const Error error = ParseAndRespond();
    if (error.code == Error::kIncomplete) {
      if (SkipToRequestAfterSilence()) continue;
      return answers_;
    }
    if (error.complete() || mode_ == Mode::ASCII) {
      Drop(error.length);
    } else if (mode_ == Mode::RTU && !since_refusal_) {
      HuntAfterRefusal(bytes.size());
    } else {
      Drop(RefusedLength());
    }
  }
}

// Only the RTU requests of some functions that we do not serve are shorter than the rest.
bool Responder::WorthParsing() const {
  return buffer_.size() >= kShortestRequest || (mode_ == Mode::RTU && buffer_.size() >= 4 && !FindService(buffer_[1]));
}

Error Responder::ParseAndRespond() {
  if (mode_ == Mode::TCP) return Respond(ParseTcpRequest(buffer_));
  if (mode_ == Mode::RTU) return Respond(ParseRtuRequest(buffer_));
  const std::size_t frame = quorin::AsText(buffer_).find('\n') + 1;
  return Respond(ParseAsciiFrame(quorin::ByteView(buffer_).first(frame)));
}

template <typename Frame>
Error Responder::Respond(Parsed<Frame> parsed) {
  if (!parsed.error.complete()) return parsed.error;
  Frame& request = parsed.request;
  QLOG_DEBUG(kLogPrefix) << kCyan << request.DescribeRequest();

  RegisterMap::Exception exception;
  if constexpr (std::is_same_v<Frame, Tcp>) {
    exception = Execute(request, request.unit_id);
  } else {
    exception = Execute(request, request.slave_address);
  }
  const std::size_t answer = answers_.size();
  exception ? request.AppendErrorResponse(exception, answers_) : request.AppendResponse(answers_);
  // The registers of a read came from there, and their room serves the next one.
  if (request.registers.capacity() > words_.capacity()) words_ = std::move(request.registers);
  QLOG_DEBUG(kLogPrefix) << kYellow << "[TX] " << quorin::log::GetHexStr(quorin::ByteView(answers_).subspan(answer));
  QLOG_DEBUG(kLogPrefix) << "-";
  return parsed.error;
}

// Leaves the values of the answer in the request.
RegisterMap::Exception Responder::Execute(ProtocolData& request, int unit) {
  const Service& service = *FindService(request.function);
  if (request.quantity == 0 || request.quantity > service.limit) return ProtocolData::ILLEGAL_DATA_VALUE;
  const triple_key start{unit, service.table, request.start};
  const bool bits = HoldsBits(service.table);

  if (service.writes) {
    RegisterMap::Words words =
        bits ? RegisterMap::Words(request.coils.begin(), request.coils.end()) : request.registers;
    if (words.size() < request.quantity) return ProtocolData::ILLEGAL_DATA_VALUE;
    words.resize(request.quantity);
    return map_.SetSignals(start, words);
  }

  words_.clear();
  if (const auto exception = map_.GetData(words_, start, request.quantity)) return exception;
  if (bits) {
    request.coils.assign(words_.begin(), words_.end());
  } else {
    request.registers = std::move(words_);
  }
  LogValues(request);
  return ProtocolData::NO_ERROR;
}

// Where a request that is not answered ends. Only a TCP header says so; on an RTU line all that has come goes.
std::size_t Responder::RefusedLength() const {
  if (mode_ != Mode::TCP) return buffer_.size();
  Tcp header;
  header.ReadHeader(buffer_);
  return header.length <= kLongestTcpLength ? Tcp::kHeaderSize - 1 + header.length : buffer_.size();
}

// An ASCII frame runs from its colon to its line feed, whatever lies between, and a colon always begins a new one. So
// a frame is judged only when it is whole, and a bad one costs nothing but itself. True when one is at the front.
bool Responder::SkipToAsciiFrame() {
  while (true) {
    const std::string_view text = quorin::AsText(buffer_);
    const std::size_t colon = text.find(':');
    if (colon == text.npos) {
      Drop(text.size());
      return false;
    }
    const std::size_t end = text.find_first_of(":\n", colon + 1);
    if (end != text.npos && text[end] == '\n') {
      Drop(colon);
      return true;
    }
    if (end == text.npos) {
      const bool too_long = text.size() - colon > kLongestAsciiFrame;
      if (too_long) QLOG_WARN(kLogPrefix) << "Dropping a frame longer than any request";
      Drop(too_long ? text.size() : colon);
      return false;
    }
    QLOG_WARN(kLogPrefix) << "Dropping a frame that the next one has cut off";
    Drop(end);
  }
}

void Responder::Silence() {
  if (mode_ != Mode::RTU || buffer_.empty() || (!silences_.empty() && silences_.back() == buffer_.size())) return;
  if (silences_.size() == kSilencesKept) silences_.erase(silences_.begin());
  silences_.push_back(buffer_.size());
}

// A frame that its master has cut off would otherwise take the requests that follow as its tail, as many as it has
// announced. Where the line fell silent, a new frame may begin, but the gap may also lie within a frame that the system
// delivered in bursts: a request that begins there counts only once it is whole and its CRC is good. Otherwise the
// incomplete frame at the front is still waited for.
bool Responder::SkipToRequestAfterSilence() {
  for (const std::size_t silence : silences_) {
    if (!RtuRequestLength(quorin::ByteView(buffer_).subspan(silence))) continue;
    QLOG_WARN(kLogPrefix) << "Dropping a frame that its master has cut off";
    Drop(silence);
    return true;
  }
  return false;
}

// The next request may have come right behind the refused frame, even in the same read: look for it in all that
// followed the refused frame's first byte. Only what has just arrived can end it, as in SkipToRtuFrame.
void Responder::HuntAfterRefusal(std::size_t fresh) {
  const std::size_t after_first = buffer_.size() - 1;
  fresh = std::min(fresh, after_first);
  since_refusal_.emplace(buffer_.begin() + 1, buffer_.end() - static_cast<std::ptrdiff_t>(fresh));
  const Bytes newest(buffer_.end() - static_cast<std::ptrdiff_t>(fresh), buffer_.end());
  buffer_.clear();
  silences_.clear();
  SkipToRtuFrame(newest);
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
    silences_.clear();
  }
}

void Responder::Drop(std::size_t count) {
  const std::size_t present = std::min(count, buffer_.size());
  buffer_.erase(buffer_.begin(), buffer_.begin() + present);
  still_to_drop_ = count - present;
  std::erase_if(silences_, [present](std::size_t silence) { return silence <= present; });
  for (std::size_t& silence : silences_) silence -= present;
}

}  // namespace modbusPublisher
