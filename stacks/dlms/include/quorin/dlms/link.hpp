#pragma once

#include <optional>

#include "quorin/dlms/hdlc.hpp"

namespace quorin::dlms {

enum class Interface { kHdlc, kHdlcWithModeE, kWrapper };

// Bytes on their way to the meter: an APDU or a frame.
struct Message {
  Bytes bytes;
  std::optional<std::size_t> secret_at;  // from here on they hold, or help to guess, a password or a proof
};

// The client's end of the layer below the APDUs: HDLC with a window of one, or the TCP wrapper.
class Link {
 public:
  struct Event {
    enum Kind {
      kNothing,       // more bytes are needed
      kRejected,      // REJ, RNR or FRMR
      kDisconnected,  // DM
      kAcknowledged,  // the meter took a connect, a disconnect or one segment of a request
      kMore,          // the answer is not whole; ask with ReceiverReady
      kApdu,
      kUnsolicited,  // an APDU that cannot be the answer
    };
    Kind kind = kNothing;
    Bytes apdu;
  };

  Link(Interface interface, std::uint32_t client, std::uint32_t server);

  // Both are empty for the wrapper, the second also when the link is not up.
  Message ConnectRequest();
  Message DisconnectRequest();

  // Each of the frames is to be answered before the next is sent.
  std::vector<Message> Send(const Message& apdu);
  Message ReceiverReady() const;

  // Consumes the buffer up to the next event. Throws DecodeError for an answer that cannot be right.
  Event Receive(Bytes& buffer);

 private:
  enum class State { kDown, kConnecting, kUp, kDisconnecting };

  Bytes Frame(std::uint8_t control, ByteView information = {}, bool segmented = false) const;
  Event ReceiveWrapped(Bytes& buffer) const;
  Event OnFrame(const hdlc::Frame& frame);
  Event OnInformation(const hdlc::Frame& frame);
  Event OnUnsolicited(const hdlc::Frame& frame);

  Interface interface_;
  hdlc::Address client_;
  hdlc::Address server_;
  State state_ = State::kDown;
  std::size_t send_limit_ = 128;
  unsigned send_sequence_ = 0;
  unsigned receive_sequence_ = 0;
  std::size_t unacknowledged_segments_ = 0;
  int idle_polls_ = 0;
  Bytes segments_;
  Bytes unsolicited_segments_;
};

}  // namespace quorin::dlms
