#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorin/bytes/bytes.hpp"

// The Modbus codec, for masters and slaves. Parsing never throws: a bad frame gives an object that is not valid, and a
// warning under the prefix "MODBUS".
namespace quorin::modbus {

// One protocol data unit, request or response. The classes of framing.hpp put a frame round it.
class ProtocolData {
 public:
  enum Function : std::uint8_t {
    NONE = 0,
    READ_COIL_STATUS = 1,
    READ_INPUT_STATUS = 2,
    READ_HOLDING_REGISTERS = 3,
    READ_INPUT_REGISTERS = 4,
    FORCE_SINGLE_COIL = 5,
    PRESET_SINGLE_REGISTER = 6,
    FORCE_MULTIPLE_COILS = 15,
    PRESET_MULTIPLE_REGISTERS = 16,
  };

  enum ErrorResponse : std::uint8_t {
    NO_ERROR = 0,
    ILLEGAL_FUNCTION = 1,
    ILLEGAL_DATA_ADDRESS = 2,
    ILLEGAL_DATA_VALUE = 3,
    SLAVE_DEVICE_FAILURE = 4,
    ACKNOWLEDGE = 5,
    SLAVE_DEVICE_BUSY = 6,
    NEGATIVE_ACKNOWLEDGE = 7,
    MEMORY_PARITY_ERROR = 8,
    GATEWAY_PATH_UNAVAILABLE = 10,
    GATEWAY_TARGET_FAILED_TO_RESPOND = 11,
  };

  // Declared, as the virtual destructor would otherwise leave a request without its moves.
  ProtocolData() = default;
  ProtocolData(const ProtocolData&) = default;
  ProtocolData(ProtocolData&&) = default;
  ProtocolData& operator=(const ProtocolData&) = default;
  ProtocolData& operator=(ProtocolData&&) = default;
  virtual ~ProtocolData() = default;

  // These three give a whole frame when called on a framing. A multiple write takes its quantity from its values; a
  // single write without a value throws std::runtime_error. An unknown function gives the exception for that.
  Bytes CreateRequest();
  Bytes CreateResponse();
  Bytes CreateErrorResponse(ErrorResponse code);

  // As the two above, at the end of `out`, which keeps what it held. Nothing is added when they throw.
  void AppendResponse(Bytes& out);
  void AppendErrorResponse(ErrorResponse code, Bytes& out);

  // The size of the normal answer to this request, framing included.
  virtual int GetResponseSize() const;

  static bool ValidateRequest(ByteView pdu, std::string& error);
  static bool ValidateResponse(ByteView pdu, std::string& error);

  // Coils come in whole bytes, whatever the quantity. Half a register at the end is dropped.
  static ProtocolData ParseRequest(ByteView pdu);
  static ProtocolData ParseResponse(ByteView pdu);

  // The size of the request that these bytes begin, for cutting it out of a stream. While the byte count of a
  // multiple write is still missing it is the least possible size. Nothing for an unknown function or no bytes.
  static std::optional<std::size_t> RequestSize(ByteView start_of_pdu);

  static std::string ErrorStr(ErrorResponse code);

  // "Read coils: [0:7]" and the like, for the log. It ends before the values of a multiple write.
  std::string DescribeRequest() const;

  Function function = NONE;
  std::vector<std::uint16_t> registers;
  std::vector<bool> coils;
  bool valid = false;
  std::uint16_t start = 0;
  std::uint16_t quantity = 0;
  std::uint8_t byte_count = 0;
  std::string error;

 protected:
  // A framing frames its PDU in place. It keeps room for its head before the PDU, from `frame` on, and the PDU runs
  // from there to the end of `out`.
  virtual std::size_t HeadSize() const { return 0; }
  virtual void Frame(Bytes& /*out*/, std::size_t /*frame*/) {}

 private:
  // Keeps room for the head, and returns where the frame begins.
  std::size_t BeginFrame(Bytes& out) const;
};

bool IsMultipleWrite(int function);

// Eight to a byte, the first in bit 0.
Bytes PackBits(const std::vector<bool>& bits);
std::vector<bool> UnpackBits(ByteView bytes);

// High byte first.
Bytes PackRegisters(std::span<const std::uint16_t> registers);
void AppendRegisters(Bytes& out, std::span<const std::uint16_t> registers);
std::vector<std::uint16_t> UnpackRegisters(ByteView bytes);

}  // namespace quorin::modbus
