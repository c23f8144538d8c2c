#pragma once

#include "register_map.hpp"
#include "request_codec.hpp"

namespace modbusPublisher {

enum class Mode { TCP, RTU, ASCII };

// The protocol side of one master's session: bytes in, answers out. Every unit is answered. A request with a bad
// check or an unknown function is not.
class Responder {
 public:
  Responder(Mode mode, RegisterMap& map) : mode_(mode), map_(map) {}

  // The answers to all the requests that these bytes complete. They stay until the next call.
  const quorin::Bytes& Receive(quorin::ByteView bytes);

  // RTU: the line has been silent for the time that ends a frame. A frame that is still incomplete may have been cut
  // off, so the next request may begin with the next byte.
  void Silence();

 private:
  bool WorthParsing() const;
  Error ParseAndRespond();
  template <typename Frame>
  Error Respond(Parsed<Frame> parsed);
  RegisterMap::Exception Execute(quorin::modbus::ProtocolData& request, int unit);
  std::size_t RefusedLength() const;
  bool SkipToAsciiFrame();
  bool SkipToRequestAfterSilence();
  void HuntAfterRefusal(std::size_t fresh);
  void SkipToRtuFrame(quorin::ByteView fresh);
  void Drop(std::size_t count);

  Mode mode_;
  RegisterMap& map_;
  quorin::Bytes buffer_;
  quorin::Bytes answers_;
  RegisterMap::Words words_;                    // of a read, kept so that a read allocates nothing
  std::size_t still_to_drop_ = 0;               // of a refused frame whose end has yet to arrive
  std::optional<quorin::Bytes> since_refusal_;  // RTU: the latest bytes, from a refused frame until a good one
  std::vector<std::size_t> silences_;           // RTU: where the line fell silent within an incomplete frame
};

}  // namespace modbusPublisher
