// The DLMS operations that no job uses, against literal APDUs, and a line that never falls silent.
#include <fcntl.h>
#include <gmock/gmock.h>

#include <thread>

#include "loopback_listener.hpp"
#include "meters/dlms/communication.hpp"

namespace quorin::dlms {
namespace {

struct Step {
  std::string request;  // how the APDU begins
  std::string answer;
  std::uint16_t client = 16;
};

// Plays a script behind the wrapper, and hangs up at its end.
class DlmsSession : public testing::Test {
 protected:
  void Play(const Settings& settings, const std::vector<Step>& script) {
    client_.Configure(settings);
    ASSERT_EQ(meter_.Connect("127.0.0.1", listener_.port), kOk);
    peer_ = std::jthread([script, socket = UniqueFd(::accept(listener_.fd.get(), nullptr, nullptr))] {
      const timeval patience{20, 0};
      ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
      for (const Step& step : script) {
        Bytes request(256);
        ASSERT_GT(::recv(socket.get(), request.data(), request.size(), 0), 8) << step.request;
        EXPECT_EQ(request[3], step.client);
        EXPECT_THAT(ToHex(ByteView(request).subspan(8)), testing::StartsWith(ToHex(FromHex(step.request))));
        const Bytes apdu = FromHex(step.answer);
        const Bytes frame =
            ByteWriter().U32Be(0x10001).U16Be(step.client).UintBe(apdu.size(), 2).Append(apdu).Release();
        ::send(socket.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
      }
    });
  }

  const Value minus_two_ = Value::Integer(DataType::kInt16, -2);
  Object energy_{kRegister, {1, 0, 1, 8, 0, 255}, 0x100};
  LoopbackListener listener_;
  std::jthread peer_;
  Client client_{{}};
  Reply view_;
  CGXCommunication meter_{client_, 20000, "0.0.43.1.0.255", view_, "METER"};
};

const std::string kEnergy = "0003 0100010800FF";

TEST_F(DlmsSession, WritesAndMethodsByLogicalName) {
  const std::string set = "C101C1" + kEnergy + "02 00 10FFFE", reset = "C301C1" + kEnergy + "01 01 10FFFE";
  Play({.interface = Interface::kWrapper},
       {{set, "C501C1 00"},
        {set, "C501C1 03"},
        {set, "C401C1 00 1107"},
        {"C104C1 02" + kEnergy + "0200" + kEnergy + "0300 02 10FFFE 00", "C505C1 02 00 0C"},
        {reset, "C701C1 00 00"},
        {reset, "C701C1 00 01 01 00"},
        {reset, "C701C1 02 00"}});
  for (const int result : {kOk, 3, kInvalidResponse}) EXPECT_EQ(meter_.Write(energy_, 2, minus_two_), result);
  energy_.values = {{2, minus_two_}, {3, {}}};
  EXPECT_EQ(meter_.WriteList(std::vector<Target>{{&energy_, 2}, {&energy_, 3}}), 12);
  for (const int result : {kOk, kOk, 2}) EXPECT_EQ(meter_.Method(energy_, 1, minus_two_), result);
}

TEST_F(DlmsSession, WritesAndMethodsByShortName) {
  const std::string write = "06 01 02 0108 01 10FFFE", reset = "05 01 04 0128 01 10FFFE";
  Play({.logical_names = false, .interface = Interface::kWrapper},
       {{write, "0D 01 00"}, {write, "0D 01 01 03"}, {reset, "0C 01 00 00"}, {reset, "0C 01 01 03"}});
  for (const int result : {kOk, 3}) EXPECT_EQ(meter_.Write(energy_, 2, minus_two_), result);
  for (const int result : {kOk, 3}) EXPECT_EQ(meter_.Method(energy_, 1, minus_two_), result);
}

TEST_F(DlmsSession, ScalersByAccessByListAndOneByOne) {
  const std::string demand = "0005 0100010400FF";
  Play({.interface = Interface::kWrapper},
       {{"D9 C0000001 00 02 01" + kEnergy + "03 01" + demand + "04 02 00 00",
         "DA C0000001 00 00 02 02020FFD161E 00 02 0100 0103"},
        {"C003C1 02" + kEnergy + "0300" + demand + "0400", "C403C1 01 00 02020F00161E"},
        {"C001C1" + kEnergy + "0300", "C401C1 01 00"},
        {"C001C1" + demand + "0400", "C401C1 00 02020F02161B"}});
  client_.objects = {energy_, {kDemandRegister, {1, 0, 1, 4, 0, 255}}};
  client_.association.conformance = conformance::kAccess;
  EXPECT_EQ(meter_.ReadScalerAndUnits(), 3);
  client_.association.conformance = conformance::kMultipleReferences;
  EXPECT_EQ(meter_.ReadScalerAndUnits(), kInvalidResponse);
  EXPECT_EQ(client_.objects[0].scaler_unit.scaler, -3);
  EXPECT_EQ(client_.objects[1].scaler_unit.scaler, 2);
}

TEST_F(DlmsSession, TheGmacProofGoesOnFromTheMetersFrameCounter) {
  const std::string accepted = "A203020100 BE10 040E 0800 06 5F1F0400 001010 0400 0007";
  Play({.client_address = 1,
        .interface = Interface::kWrapper,
        .authentication = Authentication::kHighGmac,
        .keys = {Bytes(8), Bytes(16), Bytes(16)}},
       {{"601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 401E5D", "6117" + accepted},
        {"C001C1 0001 00002B0100FF 0200", "C401C1 00 06 00000029"},
        {"62 03 800100", "63 03 800100"},
        {"60", "6123 AA0A 8008 0102030405060708" + accepted, 1},
        {"C301C1 000F 0000280000FF 01 01 0911 10 0000002A", "C701C1 00 00", 1}});
  EXPECT_EQ(meter_.InitializeConnection(), kAuthenticationFailure);  // this meter proves nothing itself
}

TEST(DlmsLine, ChatterEndsTheRead) {
  for (const std::uint8_t noise : {0x55, 0x7E}) {
    const UniqueFd far_end(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(far_end && ::grantpt(far_end.get()) == 0 && ::unlockpt(far_end.get()) == 0);
    Client client({});
    Reply view;
    CGXCommunication meter(client, 60000, nullptr, view, "METER");
    ASSERT_EQ(meter.Open(::ptsname(far_end.get())), kOk);
    const std::jthread chatter([&](const std::stop_token& stop) {
      for (const Bytes bytes(256, noise); !stop.stop_requested();) {
        if (::write(far_end.get(), bytes.data(), bytes.size()) < 0) std::this_thread::yield();
      }
    });
    EXPECT_EQ(meter.InitializeConnection(), kReceiveFailed);
  }
}

}  // namespace
}  // namespace quorin::dlms
