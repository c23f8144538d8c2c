#pragma once

#include <unordered_map>

#include "core/protocol_base.hpp"
#include "meters/modbus_tag_codec.hpp"

namespace quorin::protocols {

// A Modbus master for one device. Jobs and tags are request PDUs in hexadecimal, such as "03|00|00|00|0A". Every
// exchange opens the line or connection anew.
class ModbusHandler : public ProtocolBase {
 public:
  ModbusHandler(boost::asio::io_context& io, const Device& device, bool serial);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  bool SetTag(const TagResult& value) override;
  std::string GetResultStr() override;

 private:
  using ProtocolData = modbus::ProtocolData;

  // What a read request names: a tag's and its job's, which FetchTag compares at every poll.
  struct Range {
    ProtocolData::Function function = ProtocolData::NONE;
    bool valid = false;
    std::uint16_t start = 0;
    std::uint16_t quantity = 0;
  };
  struct TagRanges {
    Range job;
    Range own;
  };

  bool PulseNeedsPreviousValue(const Tag& tag) override;
  field::BitField PulseField(const Tag& tag) override;

  ProtocolData ParseJob(const std::string& text);
  // Parsed the first time: a tag is read at every poll, and its texts do not change. One that does not parse is
  // parsed, and its fault told, every time.
  TagRanges RangesOf(const Tag& tag);
  bool Transfer(const ProtocolData& request);
  template <typename Framing>
  bool TransferSerial(io::IoHandlerBase& line, const ProtocolData& request);
  bool TransferTcp(io::IoHandlerBase& connection, const ProtocolData& request);
  bool Accept(const ProtocolData& response, bool answers_request);
  bool NoResponse();

  const bool serial_;
  const int timeout_ms_;
  const std::uint8_t slave_id_;
  const ModbusWriteFunctions write_functions_;
  bool ascii_ = false;
  io::SerialConfig serial_config_;
  std::string host_;
  int port_ = 0;
  std::uint16_t transaction_id_ = 0;
  ProtocolData response_;
  std::unordered_map<const Tag*, TagRanges> tag_ranges_;
};

}  // namespace quorin::protocols
