#pragma once

#include "inverters/comlynx_codec.hpp"
#include "quorin/io/io_handler_base.hpp"

namespace quorin::comlynx {

inline constexpr const char* kPrefix = "COMLYNX";

// The master of a ComLynx bus. A request that fails throws std::runtime_error.
class Driver {
 public:
  Driver(io::IoHandlerBase& line, Frame::Address own_address) : line_(line), own_address_(own_address) {}

  // NaN when the inverter has no value for the parameter.
  double RequestNumerical(Frame::Address address, std::uint8_t module, std::uint8_t param, std::uint8_t subparam);

  // A damaged reply counts as an answer: that is what several devices sound like when they answer at once.
  bool Ping(Frame::Address address);

  GetInfoFrame GetInfo(Frame::Address address);

  // Every device on the bus, in the order of their addresses.
  std::vector<GetInfoFrame> ScanNetwok();

 private:
  void ScanSubnet(std::uint8_t network, std::uint8_t subnet, std::vector<GetInfoFrame>& found);
  void SendFrame(Frame::Address destination, Frame::Type type, Bytes data);
  Frame ReadFrame();
  void ValidateResponse(const Frame& frame) const;

  io::IoHandlerBase& line_;
  const Frame::Address own_address_;
};

}  // namespace quorin::comlynx
