#pragma once

#include "quorin/iec10x/iec103_elements.hpp"

namespace quorin::iec103 {

struct FrameBase {
  static constexpr std::uint8_t BYTE_STOP = iec10x::ft12::kStop;
  static std::uint8_t CheckSum(ByteView octets);
};

// One frame of IEC 60870-5-103, with its elements left as octets. A fixed frame has only `control` and `link_address`.
struct Frame : FrameBase {
  std::uint8_t start = iec10x::ft12::kStartVariable;  // 0 after a fixed frame was read
  std::uint8_t length = 0;                            // as received
  std::uint8_t length_repeated = 0;
  std::uint8_t start_repeated = iec10x::ft12::kStartVariable;
  ControlField control;
  std::uint8_t link_address = 0;
  std::uint8_t type = 0;  // an AsduTypeM from the master, an AsduTypeC towards it
  std::uint8_t vsq = 0;
  std::uint8_t cause = 0;  // likewise a CotM or a CotC
  std::uint8_t common_address = 0;
  std::uint8_t function_type = 0;
  std::uint8_t info_number = 0;
  Bytes elements;

  bool sq() const { return vsq & 0x80; }
  unsigned element_count() const { return vsq & 0x7F; }  // as the sender claims

  // These parse the frame at the front of `data` and return its length; 0, with a warning, if it is incomplete or bad.
  int Read(ByteView data);
  int ReadFixed(ByteView data);
  int ReadVar(ByteView data);

  // The size of one element of the frame's type and direction; 0 for an unknown type.
  unsigned ElementSize() const;

  // Throws std::range_error for an element that the frame does not announce or does not wholly hold.
  template <typename Element>
  Element GetElement(unsigned index) const {
    ByteReader in(ElementOctets(index, Element::size));
    if constexpr (requires { Element::Read(in); }) {
      return Element::Read(in);
    } else {
      return iec10x::ReadOctets<Element>(in);
    }
  }

  Bytes CreateFixed() const;
  Bytes CreateVariable() const;

 private:
  ByteView ElementOctets(unsigned index, std::size_t size) const;
};

std::ostream& operator<<(std::ostream& out, const Frame& frame);

}  // namespace quorin::iec103
