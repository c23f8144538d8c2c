#include "meters/elgama/meter.hpp"

#include <thread>

#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace quorin::elgama {
namespace {

using namespace quorin::log::colour;

constexpr const char* kPrefix = "ELGAMA";
constexpr std::uint32_t kGeneralData = 0;  // the clock, then the first coefficients
constexpr std::uint32_t kGamaMultipliers = 0x10700;

// The bytes of one frame follow each other closely; a pause this long ends what is dropped.
constexpr int kCharacterGapMs = 100;

std::tm LocalNow() {
  const std::time_t seconds = std::time(nullptr);
  std::tm now{};
  ::localtime_r(&seconds, &now);
  return now;
}

}  // namespace

IEC_62056_Meter_Parameters Iec62053_31::GetKoefs() {
  IEC_62056_Meter_Parameters meter;
  try {
    if (meter_model_ == kEpqm) METER_EPQM_Decode_Parameters({Request(kGeneralData, 2)}, meter);
    if (meter_model_ == kGama300) {
      METER_GAMA300_Decode_Parameters_1({Request(kGeneralData, 3)}, meter);
      METER_GAMA300_Decode_Parameters_2({Request(kGamaMultipliers, 3)}, meter);
    }
    return meter;
  } catch (const DecodeError& error) {
    ErrorTreat(error);
    throw std::runtime_error("Failed to request meter coefficients");
  }
}

Readings Iec62053_31::GetValues(const IEC_62056_Meter_Parameters& parameters, std::uint32_t code,
                                std::size_t code_size) {
  try {
    const Bytes data = Request(code, code_size);
    if (data.empty()) return {};
    const Block block{data, parameters, LocalNow(), code};
    const Decoder decoder = FindDecoder(meter_model_, code);
    Readings readings = decoder != nullptr ? decoder(block) : Readings{};
    AddTimes(readings, decoder, block);
    return readings;
  } catch (const DecodeError& error) {
    ErrorTreat(error);
    return {};
  }
}

void Iec62053_31::AddTimes(Readings& readings, Decoder decoder, const Block& block) {
  if (decoder == METER_EQPS_Decode_Max_Data) {
    const Readings times = METER_EQPS_Decode_Max_Data_Time({Request(block.code + 1, 3), {}, block.now});
    for (std::size_t i = 0; i < std::min(readings.size(), times.size()); ++i) readings[i].time = times[i].time;
  }
  const bool has_clock = meter_model_ == kEpqm || meter_model_ == kGama300;
  if (has_clock && (readings.empty() || readings.front().time == 0)) {
    const std::int64_t clock = HEXtoTime(Request(kGeneralData, meter_model_ == kEpqm ? 2 : 3), 0, block.now);
    for (Reading& reading : readings) reading.time = clock;
  }
}

Bytes Iec62053_31::Request(std::uint32_t code, std::size_t code_size) {
  SendRequest(code, code_size);
  return ReceiveData();
}

// An answer does not say which request it answers, so one that comes late would pass for the answer to the next
// request, and the rest of the job would be shifted by one block. Nothing that arrives before a request is its answer.
void Iec62053_31::DropUnasked() {
  const int first_ms = unasked_ == Unasked::kLateAnswer ? io_->io_timeout_ms
                       : unasked_ == Unasked::kLeftOver ? kCharacterGapMs
                                                        : 0;
  if (const std::size_t dropped = io_->Drain(first_ms, kCharacterGapMs); dropped > 0) {
    QLOG_DEBUG(kPrefix) << "SN" << meter_id_ << ": dropped " << dropped << " bytes that no request asked for";
  }
  unasked_ = Unasked::kNothing;
}

void Iec62053_31::SendRequest(std::uint32_t code, std::size_t code_size) {
  const Bytes frame = EncodeRequest(meter_id_, code, code_size);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  DropUnasked();
  if (io_->Write(frame) != frame.size()) throw ProtocolError(-4, "Error sending request!");
  QLOG_DEBUG(kPrefix) << kBlue << "TX: " << log::GetHexStr(frame);
}

Bytes Iec62053_31::ReceiveFrame() {
  Bytes frame = io_->Read(1);
  if (frame.empty()) return frame;
  const Bytes rest = io_->Read(std::max(frame.front() - 1, 0));
  frame.insert(frame.end(), rest.begin(), rest.end());
  QLOG_DEBUG(kPrefix) << kDimYellow << "RX: " << log::GetHexStr(frame);
  return frame;
}

Bytes Iec62053_31::ReceiveData() {
  // Until a whole frame is in, the answer may yet come.
  const auto receive = [this] {
    unasked_ = Unasked::kLateAnswer;
    Bytes frame = ReceiveFrame();
    if (!frame.empty() && frame.size() >= frame.front()) unasked_ = Unasked::kLeftOver;
    return frame;
  };
  Bytes frame = receive();
  if (IsEcho(frame)) frame = receive();
  Bytes data = DecodeAnswer(frame, meter_id_);
  unasked_ = Unasked::kNothing;
  QLOG_DEBUG(kPrefix) << kYellow << "Received data: " << log::GetHexStr(data);
  return data;
}

void Iec62053_31::ErrorTreat(const DecodeError& error) const {
  // The others are blocks that do not fit their layout.
  const auto* const coded = dynamic_cast<const ProtocolError*>(&error);
  QLOG_WARN(kPrefix) << "SN" << meter_id_ << ": " << error.what() << " (" << (coded ? coded->code() : -18) << ")";
}

}  // namespace quorin::elgama
