#include "inverters/kostal.hpp"

#include "quorin/io/stop.hpp"
#include "quorin/log/log.hpp"

namespace quorin::kostal {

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
  QLOG_DEBUG(kPrefix) << kGreen << "Request Name: " << parameter.name
                      << " --- Response HEX: " << log::GetHexStr(payload) << " --- Response Value: " << value
                      << " --- Expected resp. size: " << payload.size() << " --- Actual resp. size: " << payload.size();
  return value;
}

Bytes Kostal::Transfer(const Parameter& parameter) {
  try {
    line_.Write(EncodeRequest(address_, parameter));
    return DecodeReply(AsBytes(line_.ReadUntil(std::string(1, '\0'))));
  } catch (const io::Interrupted&) {
    throw;
  } catch (const std::exception& error) {
    QLOG_WARN(kPrefix) << "Transfer error: " << error.what();
    throw std::runtime_error("RSP ERR");
  }
}

}  // namespace quorin::kostal
