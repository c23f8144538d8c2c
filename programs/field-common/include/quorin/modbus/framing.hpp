#pragma once

#include <optional>
#include <utility>

#include "quorin/modbus/protocol_data.hpp"

// The three Modbus frames. One that fails its ValidateTelegram parses to an invalid object with an empty error; the
// reason is only logged.
namespace quorin::modbus {

// Address, PDU, CRC.
class Rtu : public ProtocolData {
 public:
  Rtu() = default;
  explicit Rtu(ProtocolData pdu, std::uint8_t address = 0) : ProtocolData(std::move(pdu)), slave_address(address) {}

  int GetResponseSize() const override;

  // With its bytes exchanged, so that high byte first is the order on the wire.
  static std::uint16_t CrcCalculate(ByteView bytes);
  static bool CrcCheck(ByteView frame);
  static bool ValidateTelegram(ByteView frame);
  static Rtu ParseResponse(ByteView frame);

  std::uint8_t slave_address = 0;

 protected:
  std::size_t HeadSize() const override { return 1; }
  void Frame(Bytes& out, std::size_t frame) override;
};

// A colon; address, PDU and LRC in hexadecimal; CR LF.
class Ascii : public Rtu {
 public:
  using Rtu::Rtu;

  int GetResponseSize() const override;

  static Bytes ToAscii(ByteView bytes);

  // Pairs of upper-case hexadecimal digits. Nothing when any other character is there or the last digit has no
  // partner: a frame holding such text was damaged on the line, and its LRC would let one in 256 of them through.
  // Logs nothing.
  static std::optional<Bytes> FromAscii(ByteView text);

  // The address, PDU and LRC of a whole frame, from its colon to its CR LF; nothing, with a warning, for anything that
  // is not such a frame. The LRC is not checked here.
  static std::optional<Bytes> Unwrap(ByteView frame);

  // These three take decoded bytes.
  static std::uint8_t LrcCalculate(ByteView bytes);
  static bool LrcCheck(ByteView bytes);
  static bool ValidateTelegram(ByteView bytes);

  static Ascii ParseResponse(ByteView text);

 protected:
  void Frame(Bytes& out, std::size_t frame) override;
};

// MBAP header, PDU.
class Tcp : public ProtocolData {
 public:
  static constexpr std::size_t kHeaderSize = 7;

  Tcp() = default;
  explicit Tcp(ProtocolData pdu) : ProtocolData(std::move(pdu)) {}

  int GetResponseSize() const override;

  Bytes CreateHeader() const;

  // Takes the four fields from the start of a frame. Throws ShortBuffer when it has fewer than kHeaderSize bytes.
  void ReadHeader(ByteView frame);

  // A frame one byte shorter than its header announces passes, and is left to the checks of the PDU.
  static bool ValidateTelegram(ByteView frame);
  static Tcp ParseResponse(ByteView frame);

  std::uint8_t unit_id = 0;
  std::uint16_t transaction_id = 0;
  std::uint16_t protocol_id = 0;
  std::uint16_t length = 0;  // of the unit id and the PDU

 protected:
  std::size_t HeadSize() const override { return kHeaderSize; }
  void Frame(Bytes& out, std::size_t frame) override;

 private:
  void WriteHeader(ByteSpan head) const;
};

}  // namespace quorin::modbus
