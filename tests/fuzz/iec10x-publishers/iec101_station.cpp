
/*
 * Drives an IEC 101 secondary station with a mix of published texts and framed master requests,
 * both cut from the input. The gateway stands between them: texts that convert become events,
 * which the station collects through TakeEvents. Each frame the station writes must be exactly as
 * long as its own header says.
 */
#include "quorin/iec10x/publisher_events.hpp"
#include "secondary_station.hpp"

namespace quorin::iec101 {
namespace {

MasterStationConfig MakeConfig() {
  const quorin::Json root =
      quorin::ParseJson(R"({"enable": true, "alias": "a", "protocol": "p", "device": "d", "baudrate": 9600,
    "databits": 8, "stopbits": 1, "parity": "none", "flowcontrol": "none", "cache_key": "k", "cache_size": 3,
    "link_address": 1, "link_size": 1, "asdu_size": 1, "cot_size": 1, "ioa_size": 1, "time_sync": true,
    "message_size": 40, "respond_delay": 0, "signals": [
    {"enable": true, "common_address": 1, "info_address": 1, "data_type": 36, "input_topic": "", "output_topic": ""},
    {"enable": true, "common_address": 1, "info_address": 2, "data_type": 45, "input_topic": "", "output_topic": "",
     "class_num": 1}]})");
  return MasterStationConfig::FromRoot(root);
}

// Parsed once, on first use, and shared by all later inputs. The gateway's intake and the station
// are both built from this one object.
const MasterStationConfig& Config() {
  static const MasterStationConfig config = MakeConfig();
  return config;
}

struct Gateway final : SecondaryStation::Owner {
  void Write(ByteView frame) override {
    // The 1 is the size of the link address and has to agree with link_size in the configuration.
    if (iec10x::ft12::FrameLength(frame, 1) != frame.size()) std::abort();
  }
  void OnAddressed() override {}
  // The exchange leaves the list empty, so an event is handed over only once.
  std::vector<std::string> TakeEvents() override { return std::exchange(events, {}); }
  std::vector<iec10x::InformationObject> ReadGiData(std::uint32_t) override {
    return {publisher::InterrogatedObject(Config(), Config().signals.begin()->second, {})};
  }
  void CallCommand(const std::string& topic, const RedisRecord& command,
                   std::function<void(CommandResponse)> on_answer) override {
    events.push_back(command.Str());
    // The answer comes before CallCommand returns, so the station's callback runs inside its own
    // call.
    on_answer(CommandResponse(topic, command, CommandMessage::kTimedOut));
  }
  bool SetClock(std::int64_t) override { return true; }

  // A text that cannot be converted is dropped here, and the run goes on with the next piece.
  void Publish(const std::string& text) try {
    if (std::string stored; intake.Convert(text, stored)) events.push_back(stored);
  } catch (const std::exception&) {
  }

  publisher::EventIntake intake{Config(), Config().signals.begin()->second};
  std::vector<std::string> events;
};

// An octet says how long the next piece is, and whether it is a published text or the inside of a frame.
void Run(ByteReader in) {
  Gateway gateway;
  SecondaryStation station(gateway, Config());
  while (!in.empty()) {
    const std::uint8_t lead = in.U8();
    // A lead of 0x85 publishes the next five octets as text, 0x05 puts them in a frame. A length
    // beyond the input is cut to what is left.
    const ByteView piece = in.Take(std::min<std::size_t>(in.remaining(), lead & 0x7F));
    try {
      if (lead & 0x80) {
        gateway.Publish(std::string(AsText(piece)));
      } else {
        station.HandleFrame(piece.size() == 2 ? iec10x::ft12::FixedFrame(piece) : iec10x::ft12::VariableFrame(piece));
      }
    } catch (const DecodeError&) {
    }
  }
}

}  // namespace
}  // namespace quorin::iec101

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorin::iec101::Run(quorin::ByteReader({data, size}));
  return 0;
}
