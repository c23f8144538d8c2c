#include <gmock/gmock.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quorin/connections_tracker.hpp"
#include "quorin/i2c.hpp"

namespace {

// The type of ioctl's request, which glibc has as unsigned long and musl as int.
template <typename>
struct RequestOf;
template <typename Request>
struct RequestOf<int(int, Request, ...)> {
  using type = Request;
};
template <typename Request>
struct RequestOf<int(int, Request, ...) noexcept> {
  using type = Request;
};
using IoctlRequest = RequestOf<decltype(::ioctl)>::type;

}  // namespace

// There is no I2C bus here. A plain file stands in for it, and this for the kernel's answer to I2C_SLAVE_FORCE. It is
// declared by <sys/ioctl.h>, so that it takes the name that the code under test calls: a 32-bit CPU with glibc and a
// 64-bit time_t calls __ioctl_time64.
extern "C" int ioctl(int fd, IoctlRequest request, ...) {
  va_list arguments;
  va_start(arguments, request);
  const unsigned long argument = va_arg(arguments, unsigned long);
  va_end(arguments);
  if (request != 0x0706) return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
  errno = EINVAL;
  return argument == 0x50 ? 0 : -1;
}

namespace quorin {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

const fs::path kFolder = "/tmp/protocol_connections";

std::string Contents(const fs::path& path) { return (std::ostringstream() << std::ifstream(path).rdbuf()).str(); }

TEST(Tracker, EveryLinkFindsAFileOfItsOwn) {
  fs::create_directory(kFolder);
  std::ofstream(kFolder / "link-0-TCP") << R"({"device": "other"})";
  std::ofstream(kFolder / "link-1-TCP") << R"({"devi)";
  std::ofstream(kFolder / "link-2-TCP") << R"({"device": "b"})";

  ConnectionsTracker a;
  a = ConnectionsTracker(ConnectionsTracker::TCP, "link", "p", "a");
  ConnectionsTracker b(ConnectionsTracker::TCP, "link", "p", "b");
  a.disconnect_all();
  b.connect("192.168.0.5");

  EXPECT_EQ(Contents(kFolder / "link-0-TCP"), R"({"device": "other"})");
  EXPECT_EQ(Contents(kFolder / "link-1-TCP"), R"({
    "device": "a",
    "protocol": "p",
    "type": "TCP",
    "hosts": "",
    "timestamps": ""
}
)");
  EXPECT_THAT(Contents(kFolder / "link-2-TCP"), HasSubstr(R"("192.168.0.5": "true")"));
  EXPECT_EQ(std::distance(fs::directory_iterator(kFolder), {}), 3);
}

TEST(Tracker, AChangeReplacesTheFileUnderItsReaders) {
  ConnectionsTracker tracker(ConnectionsTracker::SERIAL, "link");
  const fs::path path = kFolder / "link-0-SERIAL";
  tracker.connect("peer");
  std::ifstream reader(path);
  tracker.disconnect("peer");
  EXPECT_THAT((std::ostringstream() << reader.rdbuf()).str(), HasSubstr(R"("peer": "true")"));
  EXPECT_THAT(Contents(path), HasSubstr(R"("peer": "false")"));

  fs::remove(path);
  fs::create_directory(path);
  EXPECT_NO_THROW(tracker.disconnect("peer")) << "no change, no write";
  EXPECT_THROW(tracker.connect("peer"), std::invalid_argument);
  fs::remove_all(kFolder);
  EXPECT_NO_THROW(tracker.disconnect_all());
}

// Two processes of one program that start together take the same file; each must still be able to write it.
TEST(Tracker, TwoProcessesCanRewriteOneFileAtOnce) {
  const auto churn = [] {
    ConnectionsTracker tracker(ConnectionsTracker::TCP, "twin", "p", "d");
    for (int round = 0; round < 2000; ++round) {
      tracker.connect("peer");
      tracker.disconnect("peer");
    }
  };
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    try {
      churn();
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  EXPECT_NO_THROW(churn());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_THAT(Contents(kFolder / "twin-0-TCP"), HasSubstr(R"("peer": "false")"));
  EXPECT_EQ(std::distance(fs::directory_iterator(kFolder), {}), 1) << "no temporary file is left";
  fs::remove_all(kFolder);
}

TEST(I2c, TransfersAndFailures) {
  EXPECT_THAT([] { I2CRead(1, 0x50, 1); }, ThrowsMessage<std::runtime_error>("Failed to open the bus (2)"));
  std::ofstream("/dev/i2c-1").flush();
  EXPECT_THAT([] { I2CRead(1, 0x51, 1); }, ThrowsMessage<std::runtime_error>(HasSubstr("talk to slave (22)")));

  EXPECT_EQ(I2CWrite(1, 0x50, {1, 2, 3}), 3);
  EXPECT_THAT(I2CTransfer(1, 0x50, 0x10, 2), ElementsAre(2, 3));
  EXPECT_THAT(I2CRead(1, 0x50, 1), ElementsAre(0x10));
  EXPECT_THAT([] { I2CRead(1, 0x50, 4); }, ThrowsMessage<std::runtime_error>("Failed to read from the i2c bus"));
}

}  // namespace
}  // namespace quorin
