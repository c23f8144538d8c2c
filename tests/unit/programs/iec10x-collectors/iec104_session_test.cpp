/*
 * Plays the controlled station to a ClientSession: the fixture feeds it frames and, as its owner,
 * records what it writes, reports and delivers. Time passes only through LinkBeat, so the
 * time-outs are counted in beats and no test waits. The tests cover sequence numbers across their
 * wrap at 32768, faulty frames and the link's control frames.
 */
#include <gmock/gmock.h>

#include "client_session.hpp"
#include "quorin/iec10x/collector_asdu.hpp"
#include "quorin/log/log.hpp"

namespace quorin::iec104 {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kPoint = "68 0E 0000 0000 01 01 03 00 0100 050000 01";

class ClientSessionTest : public testing::Test, public ClientSession::Owner {
 protected:
  ClientSessionTest() {
    // The session was built before this body runs, so it has to see these settings through its
    // reference to config; a test may change them later too.
    log::set_output_level(log::kNowhere);
    config.rwt = 3;
    config.t1 = 3;
    config.t2 = 2;
    config.t3 = 100;
    // The confirmation of the start puts the session in the started state. The report it causes is
    // cleared so that tests see only their own.
    Receive("68 04 0B 00 00 00");
    reports.clear();
  }

  void Write(ByteView apdu) override { written.push_back(ToHex(apdu)); }
  bool HandleObjects(const Telegram& telegram) override { return (objects += telegram.objects.size()) > 0; }
  void ReportCommunication(bool good) override { reports.push_back(good); }

  void Receive(const std::string& hex) { session.Receive(FromHex(hex)); }
  // A frame that only confirms: 68 04 01 00, then the number modulo 32768, shifted left by one
  // bit.
  void Confirm(int nr) { session.Receive(ByteWriter().U16Le(0x0468).U16Le(1).U16Le(nr % 32768 * 2).bytes()); }
  void Interrogate() {
    Telegram telegram = session.CreateTelegram();
    iec10x::FillInterrogation(telegram);
    session.Send(telegram);
  }
  // Stops at the first beat that gives up the link.
  bool Survives(int beats) { return beats == 0 || (session.LinkBeat() && Survives(beats - 1)); }

  StationConfig config;
  ClientSession session{config, *this};
  std::vector<std::string> written;
  std::vector<bool> reports;
  std::size_t objects = 0;
};

TEST_F(ClientSessionTest, ABusyLinkSurvivesTheWrapAndAStalledOneDoesNot) {
  int sent = 0;
  for (; sent < 32760; ++sent) Interrogate();
  while (sent < 32780) {
    Interrogate();
    // The number is one behind what was sent, so a frame is open throughout. The link holds
    // because each confirmation makes progress.
    Confirm(sent++);
    ASSERT_TRUE(Survives(2)) << sent;
  }
  // The same number again is no progress, so the third beat since the last one reaches t1.
  Confirm(sent - 1);
  EXPECT_FALSE(session.LinkBeat());
}

TEST_F(ClientSessionTest, AnUnconfirmedFrameIsNoticedAcrossTheWrap) {
  for (int sent = 0; sent < 32767; ++sent) Interrogate();
  Confirm(32767);
  Interrogate();
  // The frame just sent has number 32767, and this confirms only those before it.
  Confirm(32767);
  EXPECT_FALSE(Survives(3));
}

TEST_F(ClientSessionTest, ConfirmingTooMuchConfirmsEverything) {
  Interrogate();
  Confirm(30000);
  EXPECT_TRUE(Survives(10));
}

TEST_F(ClientSessionTest, ANumberThatGoesBackConfirmsNothing) {
  for (int sent = 0; sent < 3; ++sent) Interrogate();
  Confirm(2);
  ASSERT_TRUE(Survives(2));
  // An older number doesn't restart the time-out, which ends on the third beat.
  Confirm(1);
  EXPECT_FALSE(session.LinkBeat());
}

TEST_F(ClientSessionTest, ABadFrameIsCountedAndSkippedAlone) {
  Receive(std::string(kPoint) + "68 0B 0200 0000 01 01 03 00 0100 05" + "68 05 01 00 00 00 00" + kPoint);
  EXPECT_EQ(objects, 2u);
  EXPECT_THAT(reports, ElementsAre(true, false, false, true));
  // 06 is number 3 shifted by one: the frame with the cut object is counted like the two good
  // ones, and the third reaches rwt.
  EXPECT_THAT(written, ElementsAre("680401000600"));
}

TEST_F(ClientSessionTest, FewFramesAreConfirmedAfterT2) {
  Receive(kPoint);
  ASSERT_TRUE(Survives(1));
  EXPECT_THAT(written, IsEmpty());
  ASSERT_TRUE(Survives(5));
  EXPECT_THAT(written, ElementsAre("680401000200"));
}

TEST_F(ClientSessionTest, AnUnansweredTestFrameIsReportedButKeepsTheLink) {
  config.t3 = 2;
  ASSERT_TRUE(Survives(2));
  EXPECT_THAT(written, ElementsAre("680443000000"));
  Receive("68 04 83 00 00 00");
  // The next test frame goes out after two beats, and t1 adds three, so the fault is reported on
  // the fifth.
  ASSERT_TRUE(Survives(4));
  EXPECT_THAT(reports, ElementsAre(true));
  ASSERT_TRUE(Survives(1));
  EXPECT_THAT(reports, ElementsAre(true, false));
}

TEST_F(ClientSessionTest, ControlFrames) {
  Receive("68 04 07 00 00 00  68 04 43 00 00 00  68 04 13 00 00 00");
  // A stop asked for by the other side is confirmed but leaves the session started.
  EXPECT_TRUE(session.started());
  Receive("68 04 23 00 00 00");
  ASSERT_TRUE(Survives(2));
  // After the stop is confirmed by 23, each beat asks for a new start with 07.
  EXPECT_THAT(written, ElementsAre("68040B000000", "680483000000", "680423000000", "680407000000", "680407000000"));
}

}  // namespace
}  // namespace quorin::iec104
