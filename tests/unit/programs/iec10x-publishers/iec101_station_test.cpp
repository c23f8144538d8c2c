#include <gtest/gtest.h>

#include "quorin/log/log.hpp"
#include "secondary_station.hpp"

namespace quorin::iec101 {
namespace {

// Link address 1, fields of one octet, and one monitored signal.
MasterStationConfig MakeConfig() {
  const quorin::Json root = quorin::ParseJson(R"({
    "link_address": 1, "link_size": 1, "asdu_size": 1, "cot_size": 1, "ioa_size": 1, "message_size": 255,
    "enable": true, "time_sync": true, "respond_delay": 0, "cache_key": "k", "cache_size": 3,
    "alias": "a", "protocol": "p", "device": "d", "baudrate": 9600, "databits": 8, "stopbits": 1, "parity": "none",
    "flowcontrol": "none", "signals": [{"enable": true, "common_address": 1, "info_address": 1, "data_type": 36,
                                        "input_topic": "p", "output_topic": "p"}]})");
  return MasterStationConfig::FromRoot(root);
}

// A master that sends and polls, and never calls on the rest of the gateway.
struct Master final : SecondaryStation::Owner {
  Master() { log::set_output_level(log::kNowhere); }

  void Write(ByteView frame) override { answer = ToBytes(frame); }
  void OnAddressed() override {}
  std::vector<std::string> TakeEvents() override { return {}; }
  std::vector<iec10x::InformationObject> ReadGiData(std::uint32_t) override { return {}; }
  void CallCommand(const std::string&, const RedisRecord&, std::function<void(CommandResponse)>) override {
    ADD_FAILURE() << "no command is to reach the collectors";
  }
  bool SetClock(std::int64_t) override { return false; }

  // With FCV and the next FCB.
  std::uint8_t Counted(std::uint8_t function) {
    fcb = !fcb;
    return static_cast<std::uint8_t>(0x50 | fcb << 5 | function);
  }
  void Send(ByteView asdu) {
    Bytes body{Counted(3), 1};
    body.insert(body.end(), asdu.begin(), asdu.end());
    station.HandleFrame(iec10x::ft12::VariableFrame(body));
  }
  // The ASDUs that polls of the class fetch, until one gets no data.
  std::vector<std::string> Drain(std::uint8_t function) {
    std::vector<std::string> asdus;
    for (station.HandleFrame(iec10x::ft12::FixedFrame(Bytes{Counted(function), 1})); answer.size() > 5;
         station.HandleFrame(iec10x::ft12::FixedFrame(Bytes{Counted(function), 1}))) {
      asdus.push_back(ToHex(ByteView(answer).subspan(6, answer.size() - 8), " "));
    }
    return asdus;
  }

  MasterStationConfig config = MakeConfig();
  SecondaryStation station{*this, config};
  Bytes answer;
  bool fcb = false;
};

// What is kept for a master that sends what the station does not take, and does not poll, is bounded by its count:
// the newest refusals wait, and the oldest have given way.
TEST(SecondaryStation, RefusalsThatNobodyPollsForAreBounded) {
  struct Kind {
    const char* before;  // the octets before the number of each request, and those after it
    const char* after;
    std::uint8_t refused_cause;
    std::uint8_t poll;
  };
  constexpr int kSent = static_cast<int>(SecondaryStation::kMostRefusals) + 20;
  for (const Kind& kind : {Kind{"65 01 06 01 00", "", 0x46, 10},    // counter interrogations, in class 1
                           Kind{"2D 01 06 01", "01", 0x47, 11}}) {  // commands to objects of no command signal
    Master master;
    std::vector<std::string> expected;
    for (int n = 0; n < kSent; ++n) {
      Bytes asdu = FromHex(kind.before);
      asdu.push_back(static_cast<std::uint8_t>(n));
      for (const std::uint8_t octet : FromHex(kind.after)) asdu.push_back(octet);
      master.Send(asdu);
      asdu[2] = kind.refused_cause;
      if (n >= kSent - static_cast<int>(SecondaryStation::kMostRefusals)) expected.push_back(ToHex(asdu, " "));
    }
    EXPECT_EQ(master.Drain(kind.poll), expected) << kind.before;
  }
}

}  // namespace
}  // namespace quorin::iec101
