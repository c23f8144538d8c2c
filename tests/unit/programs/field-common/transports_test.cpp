/*
 * Checks the blocking reads of the serial port and the error texts of transports that cannot open.
 * A read runs the io_context while it waits, so a handler posted beforehand acts in the middle of
 * the read; that is how the tests send data, stop the loop, close the port or throw at a chosen
 * moment. The serial tests use a real terminal device, so the system's own buffering takes part.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <termios.h>

#include <boost/asio/post.hpp>
#include <thread>

#include "quorin/io/serial_port.hpp"
#include "quorin/io/socket_clients.hpp"
#include "quorin/io/stop.hpp"
#include "quorin/log/log.hpp"
#include "quorin/process/unique_fd.hpp"

namespace quorin::io {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::ThrowsMessage;

// A serial port on a pseudo-terminal whose far end the test holds.
class Serial : public testing::Test {
 protected:
  void SetUp() override {
    log::set_output_level(log::kNowhere);
    // The other end of a pseudo-terminal can be opened only after it has been granted and
    // unlocked.
    ASSERT_TRUE(far_end_ && ::grantpt(far_end_.get()) == 0 && ::unlockpt(far_end_.get()) == 0);
    config_.device = ::ptsname(far_end_.get());
    config_.close_delay_ms = 0;
    port_.emplace(io_, config_);
    ASSERT_TRUE(port_->Open());
    // Long enough that a slow machine does not run into it; tests of the deadline set their own.
    port_->io_timeout_ms = 20000;
  }

  void Send(std::string_view text) { ASSERT_EQ(::write(far_end_.get(), text.data(), text.size()), std::ssize(text)); }
  std::string Read(std::size_t count) { return std::string(AsText(port_->Read(count))); }

  asio::io_context io_;
  UniqueFd far_end_{::posix_openpt(O_RDWR | O_NOCTTY)};
  SerialConfig config_;
  // Declared last so that it is destroyed first, while the io_context it uses still exists. It is
  // optional so that a test can build it anew with other settings.
  std::optional<SerialPortBase> port_;
};

TEST_F(Serial, NamesTheDeadlineThatPassed) {
  // This limits the gap after bytes have begun to come, while io_timeout_ms applies when none has.
  // A read that times out returns what it has, here 5 of 25 bytes.
  port_->char_timeout_ms = 30;
  Send("hello");
  EXPECT_EQ(Read(25), "hello");
  EXPECT_EQ(port_->last_error, "Character timeout: 30ms, 5/25B.");

  port_->io_timeout_ms = 20;
  EXPECT_EQ(Read(1), "");
  EXPECT_EQ(port_->last_error, "Timeout: 20ms");
}

TEST_F(Serial, LeavesLaterBytesForTheNextRead) {
  asio::post(io_, [&] { Send("AT\r\nOK\r\nabc"); });
  // The read ends at whichever of the texts comes first; the bytes behind it, abc, are kept for
  // later reads.
  EXPECT_EQ(port_->ReadUntil(std::vector<std::string>{"ERROR\r\n", "OK\r\n"}), "AT\r\nOK\r\n");
  EXPECT_EQ(Read(2), "ab");
  EXPECT_EQ(Read(1), "c");
  EXPECT_EQ(port_->last_error, "");
}

TEST_F(Serial, BytesThatCameWhileTheLoopWasHeldUpAreInTime) {
  port_->io_timeout_ms = 20;
  asio::post(io_, [&] {
    Send("x");
    // When the loop goes on, the deadline of 20 ms is long past and the byte is there too. The
    // byte has to win.
    std::this_thread::sleep_for(200ms);
  });
  EXPECT_EQ(Read(1), "x");
}

// What waits is dropped without a reply time-out's wait, and what comes after the quiet gap is left for the read.
TEST_F(Serial, DrainDropsWhatWaitsAndNoMore) {
  // If Drain waited by this setting instead of its own 50 ms, it would miss the two seconds
  // allowed below. Afterwards both settings must be back at their values.
  port_->char_timeout_ms = 5000;
  Send("left over");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port_->Drain(0, 50), 9u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(std::make_pair(port_->io_timeout_ms, port_->char_timeout_ms), std::make_pair(20000, 5000));
  EXPECT_EQ(port_->last_error, "");
  EXPECT_EQ(port_->Drain(0, 50), 0u);
  asio::post(io_, [&] { Send("answer"); });
  EXPECT_EQ(Read(6), "answer");
}

TEST_F(Serial, ReadUntilGivesUpOnEndlessInput) {
  // Sent from a thread of its own, because a write of this size may block until the reader makes
  // room.
  std::thread sender([&] { Send(std::string(IoHandlerBase::kReadUntilLimit + 10, 'x')); });
  EXPECT_EQ(port_->ReadUntil("\n").size(), IoHandlerBase::kReadUntilLimit);
  EXPECT_EQ(port_->last_error, "Timeout: 20000ms");
  sender.join();
}

TEST_F(Serial, ClosingFromAHandlerEndsTheRead) {
  port_->io_timeout_ms = 0;
  Send("ab");
  asio::steady_timer timer(io_, 200ms);
  timer.async_wait([&](auto) { port_->Close(); });
  // A read cut short by the close still hands over the bytes it has; the next one has none and
  // throws.
  EXPECT_EQ(Read(5), "ab");
  EXPECT_THAT([&] { Read(1); }, ThrowsMessage<std::exception>(HasSubstr("cancel")));
}

TEST_F(Serial, AnotherHandlersExceptionLeavesNothingPending) {
  asio::post(io_, [] { throw std::logic_error("other"); });
  EXPECT_THROW(Read(4), std::logic_error);
  Send("next");
  // If the interrupted read were still pending, it would swallow these bytes.
  EXPECT_EQ(Read(4), "next");
}

TEST_F(Serial, AStopInterruptsAReadAndIsNotLost) {
  // Without this guard the loop could run out of work, which also leaves it stopped, and the last
  // check would prove nothing.
  const auto work = asio::make_work_guard(io_);
  asio::post(io_, [&] { io_.stop(); });
  EXPECT_THROW(Read(1), Interrupted);
  Send("x");
  // The stop does not hinder a later read, yet the context still counts as stopped afterwards, so
  // the caller's loop learns of it.
  EXPECT_EQ(Read(1), "x");
  EXPECT_TRUE(io_.stopped());
}

TEST_F(Serial, AnUninterruptibleReadOutlastsAStopAndAnException) {
  const auto work = asio::make_work_guard(io_);
  // Handlers run in the order they are posted, so the stop and the exception both come before the
  // byte is sent. The answer y shows that the stop is already visible to a handler while the read
  // goes on.
  asio::post(io_, [&] { io_.stop(); });
  asio::post(io_, [] { throw std::logic_error("other"); });
  asio::post(io_, [&] { Send(StopRequested(io_) ? "y" : "n"); });
  {
    const Uninterruptible guard(io_);
    EXPECT_EQ(Read(1), "y");
  }
  EXPECT_TRUE(io_.stopped());
  io_.restart();
  // The exception was held back during the read and comes out at the next run of the loop.
  EXPECT_THROW(io_.poll(), std::logic_error);
}

TEST_F(Serial, KeepsASettingForTheNextOpenAndHoldsThePortForTheCloseDelay) {
  config_.close_delay_ms = 50;
  const auto made = std::chrono::steady_clock::now();
  port_.emplace(io_, config_);
  // The port is closed, so the call reports failure, but the rate is kept and Open applies it.
  EXPECT_FALSE(port_->SetBaudrate(19200));
  ASSERT_TRUE(port_->Open());
  termios settings{};
  ::tcgetattr(port_->Socket().native_handle(), &settings);
  EXPECT_EQ(::cfgetospeed(&settings), speed_t{B19200});
  EXPECT_TRUE(port_->SetParity("NONE"));
  // Parity names are matched with their case.
  EXPECT_FALSE(port_->SetParity("even"));
  port_.reset();
  EXPECT_GE(std::chrono::steady_clock::now() - made, 50ms);
}

TEST(Transports, SayWhyTheyDoNotOpen) {
  log::set_output_level(log::kNowhere);
  asio::io_context io;
  SerialConfig config;
  config.device = "/no/port";
  SerialPortBase serial(io, config);
  EXPECT_FALSE(serial.Open());
  EXPECT_EQ(serial.last_error, "Failed to open port /no/port: No such file or directory");

  UnixSocketClientBase local(io, "/no/socket");
  EXPECT_FALSE(local.Open());
  EXPECT_THAT(local.last_error, HasSubstr("Failed to open UNIX socket at /no/socket: connect: No such file"));
  // The path is longer than a UNIX socket address can hold; this too must end in false and not in
  // an exception.
  EXPECT_FALSE(UnixSocketClientBase(io, std::string(200, 'x')).Open());
}

}  // namespace
}  // namespace quorin::io
