#include "inverters/kostal.hpp"

#include <algorithm>

#include "quorin/io/stop.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace quorin::kostal {
namespace {

// What the serial line allows between two bytes of one reply; a converter's line has no figure of its own.
constexpr int kCharacterGapMs = 300;

}  // namespace

double Kostal::GetValue(Command command) {
  const Parameter& parameter = *FindParameter(command);
  const Bytes payload = Transfer(parameter);
  const double value = DecodeValue(parameter.type, payload);
  answered_ = true;

  // A yield that drops to nothing would look like a reset of the counter.
  if ((command == Command::kYieldTotal || command == Command::kYieldDay) && !(value > 1.0)) {
    QLOG_DEBUG(kPrefix) << "Yield cannot be 0";
    throw std::runtime_error("Yield cannot be 0");
  }
  QLOG_DEBUG(kPrefix) << log::colour::kGreen << "Request Name: " << parameter.name
                      << " --- Response HEX: " << log::GetHexStr(payload) << " --- Response Value: " << value
                      << " --- Expected resp. size: " << payload.size() << " --- Actual resp. size: " << payload.size();
  return value;
}

Bytes Kostal::Transfer(const Parameter& parameter) {
  try {
    DropLeftOver();
    line_.Write(EncodeRequest(address_, parameter));
    const std::string wire = line_.ReadUntil(std::string(1, '\0'));
    heard_ |= !wire.empty();
    return DecodeReply(AsBytes(wire));
  } catch (const io::Interrupted&) {
    throw;
  } catch (const std::exception& error) {
    QLOG_WARN(kPrefix) << "Transfer error: " << error.what();
    reply_outstanding_ = true;
    throw std::runtime_error("RSP ERR");
  }
}

// A reply does not say what it answers. One left over from a failed exchange would pass for the next value, and so on
// to the end of the job.
void Kostal::DropLeftOver() {
  // A dead inverter is not worth waiting for twice. The rest of a reply follows its first bytes within the character
  // gap, so a quiet gap ends the wait: one bad reply must not cost a whole reply time-out.
  if (!reply_outstanding_ || !heard_) return;
  int gap = line_.char_timeout_ms > 0 ? line_.char_timeout_ms : kCharacterGapMs;
  if (line_.io_timeout_ms > 0) gap = std::min(gap, line_.io_timeout_ms);
  if (const std::size_t dropped = line_.Drain(gap, gap); dropped > 0) {
    QLOG_DEBUG(kPrefix) << "Dropped " << dropped << " bytes left over from the last exchange";
  }
  reply_outstanding_ = false;
}

}  // namespace quorin::kostal
