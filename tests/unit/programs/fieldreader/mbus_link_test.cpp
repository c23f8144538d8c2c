// The operations of an M-Bus master that no job uses, and a bus that never falls silent.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <termios.h>

#include "fake_line.hpp"
#include "loopback_listener.hpp"
#include "meters/mbus/readout.hpp"

namespace quorin::protocols {
namespace {

using testing::ElementsAre;

template <typename Line = FakeLine>
Line& Attach(mbus_handle& link) {
  link.io = std::make_unique<Line>();
  return static_cast<Line&>(*link.io);
}

Bytes Answer(const std::string& id) {
  return mbus::Pack({mbus::Frame::Type::kLong, 8, 1, 0x72, FromHex(id + "2440 01 07 55 00 0000 01 13 2A")});
}

// Meters with these ids, as on the wire. All that match a selection answer.
std::function<Bytes(ByteView)> Meters(const std::vector<std::string>& ids) {
  return [ids, selected = std::vector<std::string>()](ByteView request) mutable {
    if (request[0] == 0x10) return selected.size() == 1 && request[2] == 253 ? Answer(selected[0]) : Bytes{};
    const std::string mask = ToHex(request.subspan(7, 4));
    selected.clear();
    std::ranges::copy_if(ids, std::back_inserter(selected), [&](const std::string& id) {
      return std::ranges::equal(mask, id, [](char wanted, char digit) { return wanted == 'F' || wanted == digit; });
    });
    return Bytes(selected.size(), 0xE5);
  };
}

TEST(MbusLink, CommandFrames) {
  mbus_handle link = mbus_context_serial("");
  FakeLine& line = Attach(link);
  EXPECT_EQ(mbus_send_switch_baudrate_frame(link, 5, 57600), -1);
  EXPECT_EQ(mbus_send_application_reset_frame(link, 5, 256), -1);
  EXPECT_EQ(mbus_send_request_frame(link, 256), -1);
  EXPECT_EQ(mbus_send_ping_frame(link, -1, false), 1);
  EXPECT_EQ(mbus_select_secondary_address(link, "FFFFFFFFFFFFFFF"), Probe::kFailed);

  mbus_send_switch_baudrate_frame(link, 5, 2400);
  mbus_send_application_reset_frame(link, 5, -1);
  mbus_send_application_reset_frame(link, 5, 0x10);
  mbus_send_ping_frame(link, 5, true);
  EXPECT_THAT(line.requests, ElementsAre(FromHex("68030368 53 05 BB 13 16"), FromHex("68030368 53 05 50 A8 16"),
                                         FromHex("68040468 53 05 50 10 B8 16"), FromHex("10 40 05 45 16")));
}

TEST(MbusLink, AScanTellsMetersApart) {
  mbus_handle link = mbus_context_serial("");
  Attach(link).answer = Meters({"78563412", "00003912", "00000090"});
  std::vector<std::string> found;
  link.on_found = [&](const mbus::Frame& frame) { found.push_back(mbus::SecondaryAddressOf(frame)); };
  EXPECT_EQ(mbus_scan_2nd_address_range(link, 0, "FFFFFFFFFFFFFFFF"), 0);
  EXPECT_THAT(found, ElementsAre("1234567824400107", "1239000024400107", "9000000024400107"));

  mbus::Frame reply;
  EXPECT_EQ(mbus_read_slave(link, "123FFFFFFFFFFFFF", reply), -1);
  EXPECT_EQ(mbus_read_slave(link, "5FFFFFFFFFFFFFFF", reply), -1);
  EXPECT_EQ(mbus_read_slave(link, "9FFFFFFFFFFFFFFF", reply), 0);
  EXPECT_EQ(mbus::Pack(reply), Answer("00000090"));
}

TEST(MbusLink, OnlyASerialMeterIsAskedAgain) {
  for (const bool serial : {true, false}) {
    mbus_handle link{serial};
    FakeLine& line = Attach(link);
    std::vector<mbus::Frame> reply;
    EXPECT_EQ(mbus_sendrecv_request(link, 5, reply, 16), 1);
    EXPECT_EQ(line.requests.size(), serial ? 4u : 1u);
  }
}

TEST(MbusLink, ANoisyBusFailsTheRead) {
  struct NoisyLine : FakeLine {
    Bytes Read(std::size_t count) override { return Bytes(count, 0x55); }
  };
  MBUS_Content_ content = MBUS_Init_Serial("", 2400, "5");
  MBUS_Connect(content);
  Attach<NoisyLine>(*content.handle);
  mbus_data_struct answer;
  EXPECT_EQ(MBUS_Get_Tags(content, answer, 1), -2);
}

TEST(MbusLink, DirectConnect) {
  const LoopbackListener listener;
  mbus_handle link = mbus_context_tcp("127.0.0.1", listener.port);
  ASSERT_EQ(mbus_connect(link), 0) << link.error;
  EXPECT_EQ(MBUS_Wait_Data(link, std::chrono::milliseconds(1)), 1);
  link.port = 0;
  EXPECT_EQ(mbus_connect(link), -1);
  EXPECT_THAT(link.error, testing::EndsWith("Failed to establish connection to 127.0.0.1:0"));

  link = mbus_context_serial("/dev/null/none");
  EXPECT_EQ(mbus_connect(link), -1);
}

TEST(MbusLink, ADirectSerialLineChecksItsParity) {
  // A pseudo-terminal drops the parity bit itself, but keeps the input flags.
  const UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_TRUE(master && ::grantpt(master.get()) == 0 && ::unlockpt(master.get()) == 0);
  mbus_handle link = mbus_context_serial(::ptsname(master.get()));
  ASSERT_EQ(mbus_connect(link), 0) << link.error;
  termios options{};
  ASSERT_EQ(::tcgetattr(link.fd.get(), &options), 0);
  EXPECT_NE(options.c_iflag & INPCK, 0u);
}

}  // namespace
}  // namespace quorin::protocols
