#include "meters/modbus_handler.hpp"

#include <cmath>

#include "quorin/log/colours.hpp"
#include "quorin/modbus/framing.hpp"

namespace quorin::protocols {
namespace {

using namespace log::colour;
using modbus::ProtocolData;
using enum ProtocolData::Function;

constexpr const char* kPrefix = "MODBUS";
constexpr std::size_t kLargestFrame = 513;

ProtocolData::Function ReadWriteFunction(const Driver& driver, const char* key, ProtocolData::Function single,
                                         ProtocolData::Function multiple) {
  const int code = driver.GetProperty<int>(key, 0);
  return code == single ? single : code == multiple ? multiple : NONE;
}

bool ReadsBits(ProtocolData::Function function) {
  return function == READ_COIL_STATUS || function == READ_INPUT_STATUS;
}

bool ReadsRegisters(ProtocolData::Function function) {
  return function == READ_HOLDING_REGISTERS || function == READ_INPUT_REGISTERS;
}

template <typename Request>
int End(const Request& request) {
  return request.start + request.quantity;
}

void DebugRequest(const ProtocolData& request) {
  QLOG_DEBUG(kPrefix) << kCyan << request.DescribeRequest()
                      << (request.function == FORCE_MULTIPLE_COILS        ? field::JoinHex(request.coils, ",")
                          : request.function == PRESET_MULTIPLE_REGISTERS ? field::JoinHex(request.registers, ",")
                                                                          : "");
}

}  // namespace

ModbusHandler::ModbusHandler(boost::asio::io_context& io, const Device& device, bool serial)
    : ProtocolBase(io, device),
      serial_(serial),
      timeout_ms_(ReadTimeoutMs(driver())),
      slave_id_(static_cast<std::uint8_t>(driver().GetProperty<int>("ID"))),
      write_functions_{
          ReadWriteFunction(driver(), "MODBUS_COIL_WRITE", FORCE_SINGLE_COIL, FORCE_MULTIPLE_COILS),
          ReadWriteFunction(driver(), "MODBUS_REGISTER_WRITE", PRESET_SINGLE_REGISTER, PRESET_MULTIPLE_REGISTERS)} {
  if (serial) {
    ascii_ = driver().GetProperty<bool>("ASCII", false);
    serial_config_ = ReadSerialConfig(driver());
  } else {
    port_ = driver().GetProperty<int>("PORT");
    host_ = driver().GetProperty<std::string>("IP");
  }
}

bool ModbusHandler::FetchData(const std::string& todo) {
  const ProtocolData request = ParseJob(todo);
  if (request.valid) return Transfer(request);
  response_ = request;  // for its error text
  return false;
}

TagResult ModbusHandler::FetchTag(const Tag& tag) {
  const auto [job, own] = RangesOf(tag);
  if (own.start < job.start) throw std::runtime_error("Invalid tag address");
  if (End(own) > End(job)) throw std::runtime_error("Tag address is out of range");
  if (!job.valid || !own.valid || job.function != own.function) return TagFailure(tag);

  ProtocolData request;
  request.function = own.function;
  request.valid = own.valid;
  request.start = own.start;
  request.quantity = own.quantity;
  TagResult result = TagValue(tag, DecodeModbusTag(request, tag.number_format, response_, own.start - job.start));
  if (ReadsBits(own.function)) {
    using Type = RedisRecord::Type;
    result.record.SetType(own.quantity == 1 ? Type::SP : own.quantity == 2 ? Type::DP : Type::INT);
  }
  return result;
}

bool ModbusHandler::SetTag(const TagResult& value) {
  if (value.record.Exists(RedisRecord::Flag::nt) || std::isnan(value.record.value)) return false;
  ProtocolData request;
  try {
    const Tag& tag = *value.tag;
    request = EncodeModbusWrite(ParseJob(tag.todo), tag.number_format, value.record.value, write_functions_);
  } catch (const std::runtime_error& error) {
    return Fail(kPrefix, error.what());
  }
  return Transfer(request);
}

bool ModbusHandler::PulseNeedsPreviousValue(const Tag& tag) {
  const auto [job, own] = RangesOf(tag);
  if (own.function != job.function || own.start < job.start || End(own) > End(job)) return false;
  if (ReadsBits(own.function)) return own.quantity > 1;
  return ReadsRegisters(own.function) && tag.number_format.kind != Tag::NumberFormat::Kind::kDigital;
}

field::BitField ModbusHandler::PulseField(const Tag& tag) {
  const Range own = RangesOf(tag).own;
  if (ReadsBits(own.function) || own.function == FORCE_SINGLE_COIL || own.function == FORCE_MULTIPLE_COILS) {
    return {own.quantity, false};
  }
  return field::BitFieldOf(tag.number_format);
}

std::string ModbusHandler::GetResultStr() {
  if (!response_.valid) return response_.error.empty() ? "NA" : response_.error;
  const std::string start = std::to_string(response_.start);
  switch (response_.function) {
    case FORCE_SINGLE_COIL:
      return "Coil " + start + " set: " + (response_.coils.front() ? "On" : "Off");
    case PRESET_SINGLE_REGISTER:
      return "Register " + start + " set: " + field::JoinHex(response_.registers, "");
    case FORCE_MULTIPLE_COILS:
      return std::to_string(response_.quantity) + " coils written";
    case PRESET_MULTIPLE_REGISTERS:
      return std::to_string(response_.quantity) + " registers written";
    default:
      return ReadsBits(response_.function) ? field::JoinHex(response_.coils, "|")
                                           : field::JoinHex(response_.registers, "|");
  }
}

ProtocolData ModbusHandler::ParseJob(const std::string& text) {
  try {
    return ProtocolData::ParseRequest(field::SplitHex(text, "|"));
  } catch (const std::runtime_error&) {
    Fail(kPrefix, "Could not parse job " + text + ": stoi");
    return {};
  }
}

ModbusHandler::TagRanges ModbusHandler::RangesOf(const Tag& tag) {
  if (const auto found = tag_ranges_.find(&tag); found != tag_ranges_.end()) return found->second;
  const auto range = [](const ProtocolData& request) {
    return Range{request.function, request.valid, request.start, request.quantity};
  };
  const ProtocolData job = ParseJob(tag.job_todo);
  const TagRanges ranges{range(job), range(ParseJob(tag.todo))};
  if (ranges.job.valid && ranges.own.valid) tag_ranges_.emplace(&tag, ranges);
  return ranges;
}

bool ModbusHandler::Transfer(const ProtocolData& request) {
  DebugRequest(request);
  response_ = {};
  const Transport transport =
      serial_ ? OpenEndpointOrSerial(serial_config_, timeout_ms_) : OpenEndpointOrTcp(host_, port_, timeout_ms_);
  if (!transport) return false;
  if (!serial_) return TransferTcp(*transport, request);
  transport->text_debug = ascii_;
  return ascii_ ? TransferSerial<modbus::Ascii>(*transport, request) : TransferSerial<modbus::Rtu>(*transport, request);
}

template <typename Framing>
bool ModbusHandler::TransferSerial(io::IoHandlerBase& line, const ProtocolData& request) {
  Framing frame(request, slave_id_);
  // An answer is read by its size: a byte that noise added to the last one would open this one, and the next, and so
  // on for ever. What waits on the line before a request answers nothing.
  line.Drain(1, 1);
  line.Write(frame.CreateRequest());
  // An exception reply is shorter, and ends with the character time-out.
  const Bytes answer = line.Read(std::min<std::size_t>(frame.GetResponseSize(), kLargestFrame));
  if (answer.empty()) return NoResponse();
  const Framing response = Framing::ParseResponse(answer);
  return Accept(response, response.slave_address == slave_id_ && response.function == request.function);
}

bool ModbusHandler::TransferTcp(io::IoHandlerBase& connection, const ProtocolData& request) {
  using modbus::Tcp;
  Tcp frame(request);
  frame.unit_id = slave_id_;
  frame.transaction_id = ++transaction_id_;
  connection.Write(frame.CreateRequest());

  Bytes answer = connection.Read(Tcp::kHeaderSize);
  if (answer.size() < Tcp::kHeaderSize) return NoResponse();
  Tcp header;
  header.ReadHeader(answer);
  if (header.length < 2 || Tcp::kHeaderSize + header.length - 1 > kLargestFrame) {
    return Fail(kPrefix, "Invalid MBAP length: " + std::to_string(header.length));
  }
  const Bytes pdu = connection.Read(header.length - 1);
  answer.insert(answer.end(), pdu.begin(), pdu.end());

  const Tcp response = Tcp::ParseResponse(answer);
  return Accept(response, response.transaction_id == frame.transaction_id && response.unit_id == slave_id_ &&
                              response.function == request.function);
}

bool ModbusHandler::Accept(const ProtocolData& response, bool answers_request) {
  if (response.valid && !answers_request) return Fail(kPrefix, "Wrong transaction received");
  if (!response.error.empty()) last_error_ = response.error;
  // An exception answer: the slave has seen the request, and did not carry it out.
  refused_ = !response.valid && response.error.starts_with("Error response");
  response_ = response;
  return response.valid;
}

bool ModbusHandler::NoResponse() { return Fail(kPrefix, "No response (" + std::to_string(timeout_ms_) + "ms)"); }

}  // namespace quorin::protocols
