#include "inverters/kostal.hpp"

#include "quorin/io/stop.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace quorin::kostal {
namespace {

constexpr std::size_t kMostLeftOver = 256;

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
  // A dead inverter is not worth waiting for twice, and without a time-out the read would never end.
  if (!reply_outstanding_ || !heard_ || line_.io_timeout_ms <= 0) return;
  line_.Read(kMostLeftOver);
  reply_outstanding_ = false;
}

}  // namespace quorin::kostal
