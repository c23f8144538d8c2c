#pragma once

#include <optional>

#include "quorin/bytes/bytes.hpp"

// The frames of the data link layer.
namespace quorin::dnp3 {

inline constexpr std::size_t kMaxLinkData = 250;

// The PRM bit and the function code of the control byte.
enum class LinkFunction : std::uint8_t {
  ACK = 0x00,
  NACK = 0x01,
  LINK_STATUS = 0x0B,
  RESET_LINK = 0x40,
  TEST_LINK = 0x42,
  CONFIRMED_USER_DATA = 0x43,
  UNCONFIRMED_USER_DATA = 0x44,
  REQUEST_LINK_STATUS = 0x49,
};

struct LinkFrame {
  LinkFunction function = LinkFunction::ACK;
  bool from_master = false;
  std::uint16_t destination = 0;
  std::uint16_t source = 0;
  Bytes data;
  bool fcb = false;
  bool fcv = false;

  bool operator==(const LinkFrame&) const = default;
};

// Appends the frame to `out`, with `data` in place of frame.data: the header block, then the data in blocks of 16,
// each block with its CRC.
void AppendFrame(Bytes& out, const LinkFrame& frame, ByteView data);
Bytes EncodeFrame(const LinkFrame& frame);

// The size of the frame that carries so many bytes of data.
constexpr std::size_t FrameSize(std::size_t data_size) { return 10 + data_size + 2 * ((data_size + 15) / 16); }
std::string Describe(const LinkFrame& frame);
// For a frame whose data are elsewhere.
std::string Describe(const LinkFrame& frame, std::size_t data_size);

// Cuts frames out of a byte stream. After junk or a bad CRC it goes on at the next start sequence.
class LinkReader {
 public:
  void Append(ByteView bytes);
  std::optional<LinkFrame> Next();

  // How many bytes were skipped since the last call.
  std::size_t TakeSkipped();

 private:
  Bytes buffer_;
  std::size_t start_ = 0;
  std::size_t skipped_ = 0;
};

}  // namespace quorin::dnp3
