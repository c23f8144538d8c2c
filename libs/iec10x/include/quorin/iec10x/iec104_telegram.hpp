#pragma once

#include "quorin/iec10x/asdu.hpp"

namespace quorin::iec104 {

// One APDU. It keeps no link state: counters, windows and timers belong to the session.
struct Telegram : iec10x::Asdu {
  static constexpr std::uint8_t FRAME_START = 0x68;

  enum class Format { I = 0, U = 1, S = 2 };

  enum class UType : std::uint8_t {
    START_ACT = 0x07,
    START_CNF = 0x0B,
    STOP_ACT = 0x13,
    STOP_CNF = 0x23,
    TEST_ACT = 0x43,
    TEST_CNF = 0x83,
  };

  Format format = Format::I;
  std::uint16_t ns = 0;
  std::uint16_t nr = 0;
  UType utype{};

  // Parses the APDU at the front of the buffer and returns its length, or 0 if it is not all there yet.
  //
  // Throws FramingError if the buffer does not begin with an APDU, and DecodeError if the APDU is malformed; `format`,
  // and an I-frame's `ns` and `nr`, are then valid. An unsupported type is no error: it yields one object with the rest
  // of the APDU in `raw`, so that it can be echoed.
  int ReadFrame(ByteView buffer);

  // These take the APDU from its first control octet on.
  int ReadIFrame(ByteView apci);
  int ReadSFrame(ByteView apci);
  int ReadUFrame(ByteView apci);

  // Throws std::length_error if the objects do not fit into a frame.
  Bytes MakeFrame() const;
};

// Sets the send and receive numbers of an I-frame built already, in place: a frame queued before its turn gets the
// numbers of the moment it is sent.
void WriteSequenceNumbers(ByteSpan frame, std::uint16_t ns, std::uint16_t nr);

std::ostream& operator<<(std::ostream& out, Telegram::UType type);
std::ostream& operator<<(std::ostream& out, const Telegram& telegram);

}  // namespace quorin::iec104
