#pragma once

#include "quorin/iec10x/asdu.hpp"
#include "quorin/iec10x/ft12.hpp"

namespace quorin::iec101 {

enum class FunctionRequest : std::uint8_t {
  RESET_LINK = 0,
  RESET_USER = 1,
  SEND_CONFIRM = 3,
  SEND_NO_REPLY = 4,
  REQUEST_ACCESS = 8,
  REQUEST_LINK_STATUS = 9,
  REQUEST_CLASS_1 = 10,
  REQUEST_CLASS_2 = 11,
};

// <netdb.h>, which comes with Asio, has a macro of that name.
#pragma push_macro("NO_DATA")
#undef NO_DATA
enum class FunctionResponse : std::uint8_t { ACK = 0, NACK = 1, USER_DATA = 8, NO_DATA = 9, LINK_STATUS = 11 };
#pragma pop_macro("NO_DATA")

using RequestControlField = iec10x::RequestControlFieldBase<FunctionRequest>;
using ResponseControlField = iec10x::ResponseControlFieldBase<FunctionResponse>;

// One frame on the serial line. It keeps no link state: frame count bits and repetition belong to the session.
struct Telegram : iec10x::Asdu {
  static constexpr std::uint8_t FRAME_START_FIXED = iec10x::ft12::kStartFixed;
  static constexpr std::uint8_t FRAME_START_VARIABLE = iec10x::ft12::kStartVariable;
  static constexpr std::uint8_t FRAME_SINGLE_ACK = iec10x::ft12::kSingleAck;
  static constexpr std::uint8_t FRAME_SINGLE_NACK = iec10x::ft12::kSingleNack;
  static constexpr std::uint8_t FRAME_STOP = iec10x::ft12::kStop;
  static constexpr const char* DEBUG_ALIAS = "FRAME";

  std::uint8_t start = 0;  // of the frame read last
  std::uint8_t control = 0;
  std::uint8_t link_address_size = 1;
  std::uint16_t link_address = 0;

  RequestControlField request() const { return {{control}}; }
  ResponseControlField response() const { return {{control}}; }

  // These take exactly one frame. They throw DecodeError, or std::bad_alloc for objects of an unsupported type; the
  // fields read until then stay. A single character changes only `start` and the function code.
  void ReadFrame(ByteView frame);
  void ReadFixedFrame(ByteView frame);
  void ReadVariableFrame(ByteView frame);

  Bytes MakeFixedFrame() const;

  // Both throw std::length_error if the objects do not fit into a frame.
  Bytes MakeVariableFrame() const;
  Bytes MakeVariableFrame(const std::vector<Bytes>& encoded_objects) const;

 private:
  void ReadLinkFields(ByteReader& in);
  ByteWriter WriteLinkFields() const;
};

std::ostream& operator<<(std::ostream& out, FunctionRequest function);
std::ostream& operator<<(std::ostream& out, FunctionResponse function);
std::ostream& operator<<(std::ostream& out, RequestControlField control);
std::ostream& operator<<(std::ostream& out, ResponseControlField control);
std::ostream& operator<<(std::ostream& out, const Telegram& telegram);

}  // namespace quorin::iec101
