#include "responder.hpp"

#include <gtest/gtest.h>

#include "quorin/bytes/writer.hpp"
#include "quorin/log/log.hpp"

namespace modbusPublisher {
namespace {

using quorin::Bytes;
using quorin::ByteView;
using quorin::FromHex;

class ResponderTest : public testing::Test {
 protected:
  using Published = std::vector<std::pair<std::string, double>>;

  ResponderTest() {
    quorin::log::set_output_level(quorin::log::kNowhere);
    Add(kHoldingRegisters, 10, 1, "UNSIGNED16", "1234,0");
  }

  // A signal of a place that has one takes its place. The table is made anew, as if read from a new configuration.
  const Signal& Add(Table table, int address, int size, const char* format, const char* record) {
    const triple_key key{1, table, address};
    std::erase_if(added_, [&key](const auto& entry) { return entry.first == key; });
    added_.emplace_back(key, Signal{key, size, quorin::field::NumberFormat(format), "", std::to_string(address)});
    signals_ = Signals(added_);
    const Signal& signal = signals_.at(key);
    map_.SignalChangeCallback(record, signal);
    return signal;
  }

  // The PDU of the answer to a PDU.
  std::string Ask(const std::string& hex) {
    const Bytes pdu = FromHex(hex);
    const Bytes answer = tcp_.Receive(quorin::ByteWriter().U32Be(0).U16Be(pdu.size() + 1).U8(1).Append(pdu).bytes());
    return answer.empty() ? "" : quorin::ToHex(ByteView(answer).subspan(7));
  }

  std::vector<Signals::value_type> added_;
  Signals signals_;
  Published published_;
  RegisterMap map_{signals_, [this](const std::string& topic, double value) {
                     published_.emplace_back(topic, value);
                     return true;
                   }};
  Responder tcp_{Mode::TCP, map_};
};

TEST_F(ResponderTest, RequestsAreAnsweredHoweverTheyAreCutAndWhateverCameBefore) {
  const auto text = [](std::string_view line) { return quorin::ToBytes(quorin::AsBytes(line)); };
  const struct {
    Mode mode;
    Bytes request, answer;
    std::vector<Bytes> unanswered;
  } cases[] = {
      {Mode::TCP,
       FromHex("1234 0000 0006 01 03 000A 0001"),
       FromHex("1234 0000 0005 01 03 02 04D2"),
       {FromHex("0001 0000 0002 01 07"), FromHex("0001 0000 0005 01 2B 0E 01 00"),
        FromHex("0001 0000 0008 01 03 000A 0001 FFFF"), FromHex("0001 0000 0004 01 06 000A"),
        FromHex("0001 0000 0007 01 10 000A 0001 02"), FromHex("0001 0000 0002 01 03"), FromHex("0001 0000 0000")}},
      {Mode::RTU,
       FromHex("01 03 000A 0001 A408"),
       FromHex("01 03 02 04D2 3AD9"),
       {FromHex("01 06 000A 0001 A408"), FromHex("01 07 41E2")}},
      {Mode::ASCII,
       text(":0103000A0001F1\r\n"),
       text(":01030204D224\r\n"),
       {text(":0106000A0001F1\r\n"), text(":0107F8\r\n"), text(":012B0E0100C5\r\n"), text("\xFF:0106000A")}},
  };
  for (const auto& [mode, request, answer, unanswered] : cases) {
    Responder responder(mode, map_);
    const auto twice = [](const Bytes& bytes) { return quorin::ByteWriter().Append(bytes).Append(bytes).Release(); };
    const auto bytewise = [&](const Bytes& bytes) {
      quorin::ByteWriter answers;
      for (const std::uint8_t& byte : bytes) answers.Append(responder.Receive({&byte, 1}));
      return answers.Release();
    };
    EXPECT_EQ(responder.Receive(twice(request)), twice(answer));
    for (const Bytes& bad : unanswered) {
      SCOPED_TRACE(quorin::ToHex(bad));
      EXPECT_EQ(responder.Receive(bad), Bytes());
      EXPECT_EQ(responder.Receive(request), answer);
      EXPECT_EQ(bytewise(bad), Bytes());
      EXPECT_EQ(bytewise(request), answer);
    }
  }
  EXPECT_EQ(published_, Published());
}

TEST_F(ResponderTest, NoiseDoesNotLeaveAnRtuLineOutOfStep) {
  const Bytes request = FromHex("01 03 000A 0001 A408");
  for (const char* noise : {"00", "FF FF", "01 03 00", "01 06 00 0A 00", "01 2B 0E 01 00 70 77"}) {
    for (const std::size_t piece : {1, 2, 4, 8}) {
      Responder responder(Mode::RTU, map_);
      const auto send = [&](ByteView bytes) {
        quorin::ByteWriter answers;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
          answers.Append(responder.Receive(bytes.subspan(at, std::min(piece, bytes.size() - at))));
        }
        return quorin::ToHex(answers.bytes());
      };
      send(FromHex(noise));
      for (int i = 0; i < 4; ++i) EXPECT_EQ(send(request), "01030204D23AD9") << noise << " in pieces of " << piece;
    }
  }
  EXPECT_EQ(published_, Published());
}

// A bad frame costs itself only: the next request is answered, whether it comes in the same read or in a later one.
TEST_F(ResponderTest, ABadFrameCostsOnlyItself) {
  const auto text = [](std::string_view line) { return quorin::ToBytes(quorin::AsBytes(line)); };
  const struct {
    Mode mode;
    Bytes bad;
  } cases[] = {
      {Mode::ASCII, text(":0106000A0063\r\n")},      // too short, no LRC
      {Mode::ASCII, text(":01\r\n")},                // address only
      {Mode::ASCII, text(":\r\n")},                  // empty
      {Mode::ASCII, text(":0103000A0001F2\r\n")},    // wrong LRC
      {Mode::ASCII, text(":0103000A0001F1FF\r\n")},  // more than its LRC
      {Mode::ASCII, text(":0103000A0001F1\n")},      // no CR
      {Mode::ASCII, text(":0103000A")},              // cut off by the next colon
      {Mode::ASCII, text(":0110000A000102\r\n")},    // a write that announces data it lacks
      {Mode::ASCII, text(":01ZZ\r\n")},              // no hexadecimal
      {Mode::ASCII, text(":0106000a00636C\r\n")},    // lower case: its LRC holds for a write of register 2A
      {Mode::RTU, FromHex("01 03 00")},              // cut off
      {Mode::RTU, FromHex("01 03 000A 0001 A409")},  // wrong CRC
      {Mode::RTU, FromHex("01 06 000A")},
  };
  const Bytes rtu = FromHex("01 03 000A 0001 A408"), rtu_answer = FromHex("01 03 02 04D2 3AD9");
  const Bytes ascii = text(":0103000A0001F1\r\n"), ascii_answer = text(":01030204D224\r\n");
  for (const auto& [mode, bad] : cases) {
    const Bytes& request = mode == Mode::RTU ? rtu : ascii;
    const Bytes& answer = mode == Mode::RTU ? rtu_answer : ascii_answer;
    for (const bool together : {false, true}) {
      SCOPED_TRACE(quorin::ToHex(bad) + (together ? " in one read with the request" : " alone"));
      Responder responder(mode, map_);
      const Bytes both = quorin::ByteWriter().Append(bad).Append(request).Release();
      if (together) {
        EXPECT_EQ(responder.Receive(both), answer);
      } else {
        EXPECT_EQ(responder.Receive(bad), Bytes());
        EXPECT_EQ(responder.Receive(request), answer);
      }
      EXPECT_EQ(responder.Receive(request), answer);
    }
  }
  EXPECT_EQ(published_, Published());
}

// A master that gives up on a frame waits out its time-out before the next one, so the line falls silent. A request
// that begins after the silence is answered, even in pieces and after further pauses, however much the cut-off frame
// announced; a frame that goes on after a pause is still one frame.
TEST_F(ResponderTest, AnRtuFrameThatTheLineFallsSilentInCostsOnlyItself) {
  const std::vector<std::vector<const char*>> reads = {
      {"01 10 0000 007B F6", "", "01 03 000A 0001 A408"},
      {"01 0F 0000 07B0 F6 FFFF", "", "01 03", "", "000A 0001 A408"},
      {"01 10 0000 007B F6 0000", "", "01 0F", "", "01 03 000A 0001 A408"},
      {"01 03 000A", "", "01 03 000A 0001 A408"},
      {"01 03", "", "000A 0001 A408"},
  };
  for (const auto& pieces : reads) {
    Responder rtu(Mode::RTU, map_);
    Bytes answers;
    for (const std::string_view piece : pieces) {
      if (piece.empty()) {
        rtu.Silence();
      } else {
        const Bytes answer = rtu.Receive(FromHex(piece));
        answers.insert(answers.end(), answer.begin(), answer.end());
      }
    }
    EXPECT_EQ(quorin::ToHex(answers), "01030204D23AD9") << pieces.front();
    EXPECT_EQ(quorin::ToHex(rtu.Receive(FromHex("01 03 000A 0001 A408"))), "01030204D23AD9") << pieces.front();
  }

  Responder rtu(Mode::RTU, map_);
  EXPECT_EQ(rtu.Receive(FromHex("01 10 000A 0001 02")), Bytes());
  rtu.Silence();
  EXPECT_EQ(rtu.Receive(FromHex("04D2 2467")), FromHex("01 10 000A 0001 21CB"));
  EXPECT_EQ(published_, Published({{"10", 1234}}));
}

TEST_F(ResponderTest, QuantitiesAreServedUpToTheLimitsOfModbus) {
  for (int i = 0; i < 40; ++i) Add(kCoils, 64 * i, 64, "SIGNED64", "-1,0");
  for (int i = 0; i < 40; ++i) Add(kHoldingRegisters, 100 + 4 * i, 4, "SIGNED64", "-1,0");
  const auto ones = [](int bytes) { return std::string(2 * bytes, 'F'); };
  const std::pair<std::string, std::string> cases[] = {
      {"01 0000 07D0", "01FA" + ones(250)},
      {"01 0000 07D1", "8103"},
      {"03 0064 007D", "03FA" + ones(250)},
      {"03 0064 007E", "8303"},
      {"03 0064 0101", "8303"},
      {"03 0064 0000", "8303"},
      {"0F 0000 07B0 F6" + ones(246), "0F000007B0"},
      {"0F 0000 07B1 F7" + ones(247), "8F03"},
      {"0F 0000 0009 01 FF", "8F03"},
      {"10 0064 007B F6" + ones(246), "100064007B"},
      {"10 0064 007C F8" + ones(248), "9003"},
      {"10 0064 0002 03 000000", "9003"},
  };
  for (const auto& [request, answer] : cases) EXPECT_EQ(Ask(request), answer) << request;
  EXPECT_EQ(published_.size(), 31u + 31u);
}

TEST_F(ResponderTest, AWriteBeginsAtASignalAndHasNoGap) {
  Add(kHoldingRegisters, 11, 2, "UNSIGNED32", "65538,0");
  Add(kHoldingRegisters, 13, 2, "UNSIGNED32", "");
  Add(kHoldingRegisters, 0xFFFF, 2, "UNSIGNED32", "1,0");
  for (const char* refused : {"10 0009 0002 04 00070007", "10 000C 0002 04 00070007", "10 000D 0003 06 000700070007",
                              "10 FFFF 0002 04 00070007"}) {
    EXPECT_EQ(Ask(refused), "9002") << refused;
  }
  EXPECT_EQ(Ask("03 000A 0003"), "030604D200010002");
  EXPECT_EQ(Ask("03 000A 0004"), "8302");
  EXPECT_EQ(Ask("03 FFFF 0002"), "8302");

  EXPECT_EQ(Ask("06 000B 0000"), "06000B0000");
  EXPECT_EQ(Ask("06 000D 0001"), "06000D0001");
  EXPECT_EQ(published_, (Published{{"11", 2}, {"13", 65536}}));
  EXPECT_EQ(Ask("03 000B 0004"), "03080000000200010000");
}

TEST_F(ResponderTest, WhichRecordsCountAsTheValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"2", "03020002"},
      {"2.9,0,cot=3,ntx", "03020002"},
      {"2,0,cot=10", "03020002"},
      {"2,0,cot=7,se", "03020001"},
      {"2,0,cot=10,cotn", "03020001"},
      {"2,0,cot=10,qu=2", "03020001"},
      {"2,0,cot=7,iv", "8302"},
      {"2,0,nt", "8302"},
      {"2,0,ov", "8302"},
      {"nan,0", "8302"},
      {"1e999,0", "8302"},
      {"-2,0", "8302"},  // BCD has no sign
  };
  for (const auto& [record, answer] : cases) {
    map_.SignalChangeCallback(record, Add(kHoldingRegisters, 0, 1, "BCD16", "1,0"));
    EXPECT_EQ(Ask("03 0000 0001"), answer) << record;
  }
}

TEST_F(ResponderTest, Layouts) {
  Add(kCoils, 0, 16, "UNSIGNED16", "258,0");
  EXPECT_EQ(Ask("01 0001 0009"), "01020001");
  Add(kInputRegisters, 0, 2, "DIGITAL", "1,0");
  EXPECT_EQ(Ask("04 0000 0002"), "040401000000");

  Add(kHoldingRegisters, 20, 100, "SW8.UNSIGNED16", "258,0");
  EXPECT_EQ(Ask("03 0014 0001"), "03020201");
  EXPECT_EQ(Ask("03 0014 0002"), "8302");
  EXPECT_EQ(Ask("10 0014 0002 04 0500 0007"), "1000140002");
  EXPECT_EQ(published_, (Published{{"20", 5}}));

  Add(kHoldingRegisters, 11, 8, "UNSIGNED128", "1,0");
  EXPECT_EQ(Ask("10 000A 0002 04 0001 0001"), "9004");
  EXPECT_EQ(published_.size(), 1u);
}

}  // namespace
}  // namespace modbusPublisher
