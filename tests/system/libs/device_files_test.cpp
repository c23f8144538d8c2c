/*
 * Checks the files in which link states are published, and then the I2C helpers, against a real
 * file system. The tracker tests prepare the folder with foreign files, links, a full disk or
 * missing rights, make a tracker change state, and compare the files and the log on stdout. They
 * mount file systems and write to /root and /dev, so they need root. Tracker numbers and entry
 * counts are checked exactly, which holds only if each test starts in a new process and without
 * the folder.
 */
#include <gmock/gmock.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quorin/connections_tracker.hpp"
#include "quorin/i2c.hpp"

// There is no I2C bus here. A plain file stands in for it, and this for the kernel's answer to I2C_SLAVE_FORCE. It is
// declared by <sys/ioctl.h>, so that it takes the name that the code under test calls: a 32-bit CPU with a 64-bit
// time_t calls __ioctl_time64.
extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  const unsigned long argument = va_arg(arguments, unsigned long);
  va_end(arguments);
  // Every other request goes straight to the kernel. Calling ioctl here would end up in this
  // function again.
  if (request != 0x0706) return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
  // Set in both cases, but callers look at it only after -1. EINVAL is the 22 in the message that
  // the I2C test expects.
  errno = EINVAL;
  return argument == 0x50 ? 0 : -1;
}

namespace quorin {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;
using testing::UnorderedElementsAre;

const fs::path kFolder = "/tmp/protocol_connections";

// Gives an empty string for a file that is missing as well as for one that is empty.
std::string Contents(const fs::path& path) { return (std::ostringstream() << std::ifstream(path).rdbuf()).str(); }

TEST(Tracker, EveryLinkFindsAFileOfItsOwn) {
  fs::create_directory(kFolder);
  std::ofstream(kFolder / "link-0-TCP") << R"({"device": "other"})";
  std::ofstream(kFolder / "link-1-TCP") << R"({"devi)";
  std::ofstream(kFolder / "link-2-TCP") << R"({"device": "b"})";

  // Made empty and then assigned, so that the assigned tracker is the one put to the test. It
  // passes over number 0, which names another device, and takes number 1, whose text is broken.
  // The tracker b ends at number 2, which already names it.
  ConnectionsTracker a;
  a = ConnectionsTracker(ConnectionsTracker::TCP, "link", "p", "a");
  ConnectionsTracker b(ConnectionsTracker::TCP, "link", "p", "b");
  // There is no host to disconnect, yet the file is expected in full, with empty hosts and
  // timestamps.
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
  // Opened before the change. It still reads the old text afterwards, which works only if the new
  // text goes into another file that then takes over the name. Overwriting in place could show a
  // reader half a file.
  std::ifstream reader(path);
  tracker.disconnect("peer");
  EXPECT_THAT((std::ostringstream() << reader.rdbuf()).str(), HasSubstr(R"("peer": "true")"));
  EXPECT_THAT(Contents(path), HasSubstr(R"("peer": "false")"));

  fs::remove(path);
  // A directory under the file's name makes every replacement fail, even for root.
  fs::create_directory(path);
  testing::internal::CaptureStdout();
  // The peer is already disconnected, so there is nothing to write and no failure to report. The
  // connect that follows is a change and does fail.
  tracker.disconnect("peer");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no change, no write";
  testing::internal::CaptureStdout();
  tracker.connect("peer");
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              HasSubstr("Connection tracker file cannot be opened: " + path.string() + ": Is a directory"));
  EXPECT_EQ(std::distance(fs::directory_iterator(kFolder), {}), 1) << "the temporary file is removed";
  fs::remove_all(kFolder);
  // The folder is gone by now and the peer still counts as connected, so this is a change that has
  // to cope with the loss.
  EXPECT_NO_THROW(tracker.disconnect_all());
}

// The folder is in /tmp, which is RAM on the board and shared with the programs that buffer data there.
TEST(Tracker, AFullFolderStopsNoLinkAndIsWrittenAgainAtTheNextChange) {
  fs::create_directory(kFolder);
  // A file system of 16 KiB over the folder, so that it can be filled without touching the rest of
  // /tmp.
  ASSERT_EQ(::mount("tmpfs", kFolder.c_str(), "tmpfs", 0, "size=16k"), 0) << std::strerror(errno);
  std::ofstream(kFolder / "link-0-TCP") << R"({"device": "d"})";
  const auto fill = [] {
    std::ofstream filler(kFolder / "filler");
    // Stops at the first block that no longer fits. The flush makes each failure show at once, and
    // the bound of 1 MiB ends the loop should the size limit not hold.
    for (int block = 0; block < 1024 && filler; ++block) filler << std::string(1024, 'x') << std::flush;
  };
  fill();

  testing::internal::CaptureStdout();
  ConnectionsTracker tracker(ConnectionsTracker::TCP, "link", "p", "d");
  for (int round = 0; round < 5; ++round) {
    EXPECT_NO_THROW(tracker.connect("a"));
    EXPECT_NO_THROW(tracker.disconnect("a"));
  }
  EXPECT_NO_THROW(tracker.disconnect_all());
  const std::string log = testing::internal::GetCapturedStdout();
  const std::string line = "Connection tracker file cannot be opened: /tmp/protocol_connections/link-0-TCP: ";
  EXPECT_THAT(log, HasSubstr(line + "No space left on device"));
  // The first and the last place of the line are the same, so ten failed changes gave one message.
  EXPECT_EQ(log.find(line), log.rfind(line)) << "once a minute: " << log;
  // The old text survives, because the file is replaced only by a complete new one.
  EXPECT_EQ(Contents(kFolder / "link-0-TCP"), R"({"device": "d"})");
  EXPECT_EQ(std::distance(fs::directory_iterator(kFolder), {}), 2) << "no temporary file is left";

  fs::remove(kFolder / "filler");
  tracker.connect("b");
  EXPECT_THAT(Contents(kFolder / "link-0-TCP"), HasSubstr(R"("b": "true")"));
  // The change of "a" could not be written when it happened. The tracker kept it, and the next
  // write that succeeds carries the whole state.
  EXPECT_THAT(Contents(kFolder / "link-0-TCP"), HasSubstr(R"("a": "false")"));
}

// Any local account may write /tmp: what it leaves in or as the folder must neither be written through nor hang us.
// With no inode left in /tmp at the start, the folder cannot be made; the program goes on and must write its file once
// there is room again, as it would in a folder that was there.
TEST(Tracker, AFolderThatCouldNotBeMadeIsMadeAtTheNextChange) {
  // Of the four inodes the root directory takes one and the fillers two. The capture file below
  // gets the fourth.
  ASSERT_EQ(::mount("tmpfs", "/tmp", "tmpfs", 0, "nr_inodes=4"), 0) << std::strerror(errno);
  std::ofstream("/tmp/filler-1").flush();
  std::ofstream("/tmp/filler-2").flush();

  testing::internal::CaptureStdout();  // takes the last inode
  ConnectionsTracker tracker(ConnectionsTracker::TCP, "link", "p", "d");
  tracker.connect("a");
  EXPECT_THAT(
      testing::internal::GetCapturedStdout(),
      HasSubstr("Connection tracker folder cannot be made: /tmp/protocol_connections: No space left on device"));
  EXPECT_FALSE(fs::exists(kFolder));

  // Frees two inodes, one for the folder and one for the file in it.
  fs::remove("/tmp/filler-1");
  fs::remove("/tmp/filler-2");
  tracker.disconnect("a");
  EXPECT_THAT(Contents(kFolder / "link-0-TCP"), HasSubstr(R"("a": "false")"));
  // Detaches the mount at once, even if a file in it is still open.
  EXPECT_EQ(::umount2("/tmp", MNT_DETACH), 0) << std::strerror(errno);
}

TEST(Tracker, LinksPlantedInTheFolderAreNotFollowed) {
  const fs::path victim = "/root/victim";
  std::ofstream(victim) << "root's";
  // A child that ends at once and is waited for yields the number of a process that no longer
  // runs.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);

  fs::create_directory(kFolder);
  fs::create_symlink(victim, kFolder / "link-0-TCP");
  // Names a temporary file might get, both for this process and for one that has ended. Writing
  // through either link would change the victim.
  for (const pid_t pid : {::getpid(), gone}) {
    fs::create_symlink(victim, kFolder / (".link-0-TCP." + std::to_string(pid)));
  }
  std::ofstream(kFolder / (".link-0-TCP." + std::to_string(gone) + ".x1")).flush();
  std::ofstream(kFolder / ".link-0-TCP.1.x2").flush();  // a running twin's
  // Left by a dead process too, but for another link name, so this tracker must leave it alone.
  std::ofstream(kFolder / (".other-0-TCP." + std::to_string(gone))).flush();
  // Opening a FIFO for reading normally blocks until somebody writes, so a tracker that simply
  // opened it would hang here.
  ASSERT_EQ(::mkfifo((kFolder / "fifo-1-SERIAL").c_str(), 0644), 0);

  ConnectionsTracker tracker(ConnectionsTracker::TCP, "link", "p", "d");
  ConnectionsTracker waiting(ConnectionsTracker::SERIAL, "fifo", "p", "d");  // the second: index 1
  tracker.connect("a");
  waiting.connect("a");
  EXPECT_EQ(Contents(victim), "root's");
  EXPECT_FALSE(fs::is_symlink(kFolder / "link-0-TCP"));
  EXPECT_THAT(Contents(kFolder / "link-0-TCP"), HasSubstr(R"("a": "true")"));
  EXPECT_THAT(Contents(kFolder / "fifo-1-SERIAL"), HasSubstr(R"("a": "true")"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kFolder)) names.push_back(entry.path().filename());
  // The planted link with this process's number stays, as its owner is running. The tracker wrote
  // its file all the same, so it must have used another temporary name.
  EXPECT_THAT(names, UnorderedElementsAre(".link-0-TCP." + std::to_string(::getpid()), ".link-0-TCP.1.x2",
                                          ".other-0-TCP." + std::to_string(gone), "fifo-1-SERIAL", "link-0-TCP"))
      << "only the leftovers of a process that has ended are removed";
}

TEST(Tracker, AFolderThatOthersMayChangeIsRefused) {
  const fs::path elsewhere = "/tmp/elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, kFolder);
  testing::internal::CaptureStdout();
  ConnectionsTracker(ConnectionsTracker::TCP, "link", "p", "d").connect("a");
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              HasSubstr("Refusing the folder /tmp/protocol_connections: it is a link"));
  EXPECT_TRUE(fs::is_empty(elsewhere));

  fs::remove(kFolder);
  fs::create_directory(kFolder);
  // Open to everybody without the sticky bit, so any account could rename or delete what the
  // tracker puts there.
  fs::permissions(kFolder, fs::perms::all);
  testing::internal::CaptureStdout();
  ConnectionsTracker(ConnectionsTracker::TCP, "open", "p", "d").connect("a");
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              HasSubstr("/tmp/protocol_connections may be written by others and has no sticky bit"));
  EXPECT_TRUE(fs::is_empty(kFolder));

  fs::permissions(kFolder, fs::perms::all | fs::perms::sticky_bit);
  ConnectionsTracker(ConnectionsTracker::TCP, "sticky", "p", "d").connect("a");
  // The number is 2 because this is the third tracker of the process. The two before it count,
  // although they were refused and are gone.
  EXPECT_TRUE(fs::exists(kFolder / "sticky-2-TCP")) << "/tmp itself is such a folder";
}

// Two processes of one program that start together take the same file; each must still be able to write it.
TEST(Tracker, TwoProcessesCanRewriteOneFileAtOnce) {
  // Each round makes two changes and ends disconnected, so "false" is the final state whichever
  // process writes last.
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
      // An exception must not leave the child's branch, or the child would go on with the rest of
      // the test run. _exit also skips the exit handlers and buffers copied from the parent.
      _exit(1);
    }
    _exit(0);
  }
  EXPECT_NO_THROW(churn());
  int status = 0;
  // Waits before looking at the folder, as the child may still be writing.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_THAT(Contents(kFolder / "twin-0-TCP"), HasSubstr(R"("peer": "false")"));
  EXPECT_EQ(std::distance(fs::directory_iterator(kFolder), {}), 1) << "no temporary file is left";
  fs::remove_all(kFolder);
}

TEST(I2c, TransfersAndFailures) {
  // There is no device file yet, hence error 2, ENOENT. Creating it below moves the next failure
  // on to the slave address.
  EXPECT_THAT([] { I2CRead(1, 0x50, 1); }, ThrowsMessage<std::runtime_error>("Failed to open the bus (2)"));
  std::ofstream("/dev/i2c-1").flush();
  EXPECT_THAT([] { I2CRead(1, 0x51, 1); }, ThrowsMessage<std::runtime_error>(HasSubstr("talk to slave (22)")));

  // Each call opens the file anew and starts at offset 0. After this write it holds 1, 2, 3. The
  // transfer overwrites the first byte with 0x10 and reads on from there, which gives 2, 3, and
  // the next read finds the 0x10.
  EXPECT_EQ(I2CWrite(1, 0x50, {1, 2, 3}), 3);
  EXPECT_THAT(I2CTransfer(1, 0x50, 0x10, 2), ElementsAre(2, 3));
  EXPECT_THAT(I2CRead(1, 0x50, 1), ElementsAre(0x10));
  // Four bytes are asked of a file of three: a short read counts as a failure.
  EXPECT_THAT([] { I2CRead(1, 0x50, 4); }, ThrowsMessage<std::runtime_error>("Failed to read from the i2c bus"));
}

}  // namespace
}  // namespace quorin
