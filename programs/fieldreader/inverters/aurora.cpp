#include "inverters/aurora.hpp"

#include "quorin/bytes/reader.hpp"
#include "quorin/io/stop.hpp"

namespace quorin::aurora {

bool Aurora::CommunicationCheck() {
  try {
    Query(kVersion);
    return true;
  } catch (const io::Interrupted&) {
    throw;
  } catch (const std::runtime_error&) {
    return false;
  }
}

Bytes Aurora::GetStates() {
  const Bytes reply = Transfer({address_, kStates}, /*test_state=*/true);
  return {reply.begin() + 1, reply.end()};
}

Bytes Aurora::GetLastAlarms() { return Query(kLastAlarms); }

// The text takes the place of the states too.
std::string Aurora::GetPartNumber() {
  return std::string(AsText(Transfer({address_, kPartNumber}, /*test_state=*/false)));
}

float Aurora::GetDsp(std::uint8_t first, std::uint8_t second) { return ByteReader(Query(kDsp, first, second)).F32Be(); }

std::uint32_t Aurora::GetCE(std::uint8_t parameter) { return ByteReader(Query(kCumulatedEnergy, parameter)).U32Be(); }

std::uint16_t Aurora::GetEnergy10Sec(std::uint8_t parameter) {
  return ByteReader(Query(kEnergy10Sec, parameter)).U16Be();
}

// A reply has a fixed size and no start of its own: a byte that noise added to the last one would open this one, and
// the next, and so on for ever. What waits on the line before a request answers nothing.
Bytes Aurora::Transfer(const Request& request, bool test_state) {
  line_.Drain(1, 1);
  line_.Write(EncodeRequest(request));
  return DecodeReply(line_.Read(kReplySize), test_state);
}

Bytes Aurora::Query(Command command, std::uint8_t first, std::uint8_t second) {
  const Bytes reply = Transfer({address_, command, first, second}, /*test_state=*/true);
  return {reply.begin() + 2, reply.end()};
}

}  // namespace quorin::aurora
