/*
 * Runs the board library on the absolute paths that it uses in earnest, such as /sys/class,
 * /var/run/board and /etc/passwd. The tests create, replace and delete what lies there, so they
 * need a disposable file system in which they may write everywhere. Ordinary files take the place
 * of the kernel's, which lets a test read back what the library wrote.
 */
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "quorin/board/files.hpp"
#include "quorin/board/folders.hpp"
#include "quorin/board/sysfs.hpp"
#include "quorin/board/vnstat.hpp"
#include "quorin/files/read.hpp"

namespace quorin::board {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ThrowsMessage;

TEST(SysGpio, IsSetUpThroughItsFiles) {
  fs::create_directories("/sys/class/gpio/gpio7");
  const SysGpio line(7);
  // The line's folder is there but its value file is not, and the number is still written: the
  // folder alone does not count as exported.
  line.Export();
  EXPECT_EQ(ReadFile("/sys/class/gpio/export"), "7");

  line.Direction(true);
  line.Edge(SysGpio::FALLING);
  line.Value(true);
  EXPECT_EQ(ReadFile("/sys/class/gpio/gpio7/direction"), "out");
  EXPECT_EQ(ReadFile("/sys/class/gpio/gpio7/edge"), "falling");
  EXPECT_TRUE(line.Direction() && line.Value());
  EXPECT_EQ(line.Edge(), SysGpio::FALLING);

  // Taken away so that a second export would show as a new file. By now the value file exists, and
  // Export has to leave the line alone.
  fs::remove("/sys/class/gpio/export");
  line.Export();
  EXPECT_FALSE(fs::exists("/sys/class/gpio/export"));
  line.UnExport();
  EXPECT_EQ(ReadFile("/sys/class/gpio/unexport"), "7");
}

TEST(SysGpio, IsNotExportedAgainWhenItsValueCannotBeRead) {
  // A socket is there, but does not open, not even for root.
  fs::create_directories("/sys/class/gpio/gpio8");
  const SysGpio line(8);
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{.sun_family = AF_UNIX};
  // string::copy adds no terminator; the last byte is left out so that the zero from the
  // initialiser ends the path.
  line.ValuePath().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Proves that the case is the intended one: DoesFileExist says no although the name is taken,
  // and Export must still not write.
  ASSERT_FALSE(DoesFileExist(line.ValuePath()));

  line.Export();
  EXPECT_FALSE(fs::exists("/sys/class/gpio/export"));
  ::close(socket);
}

TEST(SysLed, ReportsWhatTheKernelRefuses) {
  const fs::path file = "/sys/class/leds/run/brightness";
  fs::create_directories(file.parent_path());
  const SysLed led("run");
  led.Brightness(0.5);
  EXPECT_EQ(ReadFile(file), "127");

  // This file opens, but takes no write and has nothing to read at its start.
  fs::remove(file);
  fs::create_symlink("/proc/self/mem", file);
  EXPECT_THAT([&] { led.Brightness(1); }, ThrowsMessage<std::runtime_error>("Could not set LED value"));
  EXPECT_THAT([&] { led.Brightness(); }, ThrowsMessage<std::runtime_error>("Could not read LED value"));
}

// The board software writes these files; a link or a FIFO in their place must neither fill the memory nor hang us.
TEST(BoardFiles, OnlyRegularFilesOfAValuesSizeAreRead) {
  fs::create_directories("/var/run/board");
  fs::create_symlink("/dev/zero", "/var/run/board/modem-imei");
  // Nobody opens this FIFO for writing, so a plain blocking open for reading would wait for ever.
  ASSERT_EQ(::mkfifo("/var/run/board/gsm-operator", 0644), 0);
  std::ofstream("/var/run/board/hw-info") << std::string(100'000, 'x');

  // The FIFO counts as existing; it is refused only when it is read.
  EXPECT_TRUE(DoesFileExist("/var/run/board/gsm-operator"));
  EXPECT_THAT([] { ReadFile("/var/run/board/modem-imei"); },
              ThrowsMessage<files::Refused>("/var/run/board/modem-imei is a character device, not a regular file"));
  EXPECT_THAT([] { ReadFirstLine("/var/run/board/gsm-operator"); },
              ThrowsMessage<files::Refused>("/var/run/board/gsm-operator is a FIFO, not a regular file"));
  EXPECT_THAT(
      [] { ReadFile("/var/run/board/hw-info"); },
      ThrowsMessage<files::Refused>("/var/run/board/hw-info holds 100000 bytes, more than the 65536 that it may hold"));
  // A missing file gives nullopt, not the exception that a file of the wrong kind or size gives.
  EXPECT_EQ(ReadFile("/var/run/board/cn"), std::nullopt);
}

TEST(VnStat, ParsesADump) {
  VnStat traffic("eth0");
  traffic.ParseData("version\ntotalrx;1234;9\ntotalrxk;500\ntotaltx;1\nd;0;;2\n\nd;3;\n");
  // 1234 + 500 / 1000 = 1234.5; the extra field 9 plays no part.
  EXPECT_EQ(traffic.GetTotalRx(), 1234.5);
  // The dump has totaltx but no totaltxk, and half a total is an error.
  EXPECT_THROW(traffic.GetTotalTx(), std::runtime_error);
  // Fields of lines with the same key are joined in order, and empty ones are kept: "0", "", "2"
  // from the first line, then "3", "" from the second.
  EXPECT_THAT(traffic.GetData("d"), ElementsAre("0", "", "2", "3", ""));
  EXPECT_THAT(traffic.GetData("version"), ElementsAre());
}

TEST(VnStat, RefusesWhatIsNoInterfaceName) {
  // The last name has 16 characters, one more than Linux allows an interface.
  for (const char* name : {"", ".", "..", "../x", "a b", "eth0:1", "sixteen-letters!"}) {
    EXPECT_THAT([&] { VnStat(name).Update(); }, ThrowsMessage<std::runtime_error>("Not available")) << name;
  }
}

// Looks through links, so for a link it gives the time of the target. The kernel sets this time at
// each change of owner or mode.
std::timespec ChangedAt(const char* path) {
  struct stat status {};
  EXPECT_EQ(::stat(path, &status), 0) << path;
  return status.st_ctim;
}

// Lies in this namespace, while timespec is a global type, so the templates behind EXPECT_EQ would
// not find it; that is why the times are compared inside EXPECT_TRUE and EXPECT_FALSE.
bool operator==(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The account that owns the database may put a link there; root must not follow it to hand over another file.
TEST(VnStat, GivesTheDatabaseBackWithoutFollowingALink) {
  // The vnstat account gets user and group 0, so handing a file over needs no further account.
  std::ofstream("/etc/passwd") << "root:x:0:0::/root:/bin/sh\nvnstat:x:0:0::/var/lib/vnstat:/bin/false\n";
  // The doubled backslash leaves \n for the shell's printf to turn into a line end.
  std::ofstream("/usr/bin/vnstat") << "#!/bin/sh\nprintf 'totalrx;1\\ntotalrxk;0\\n'\n";
  fs::permissions("/usr/bin/vnstat", fs::perms::owner_all);
  fs::create_directories("/var/lib/vnstat");
  std::ofstream("/var/lib/vnstat/.eth0").put('x');
  std::ofstream("/tmp/shadow").put('x');
  fs::create_symlink("/tmp/shadow", "/var/lib/vnstat/eth0");

  // Any change of owner, even to the same one, marks the time of change; wait until that can differ.
  const std::timespec before = ChangedAt("/tmp/shadow");
  // The coarse clock moves in steps of some milliseconds, and a change within the step of the last
  // one could carry the same time and go unseen.
  std::timespec now{};
  while (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && now.tv_sec == before.tv_sec &&
         now.tv_nsec <= before.tv_nsec) {
  }

  VnStat traffic("eth0");
  traffic.Update();
  EXPECT_EQ(traffic.GetTotalRx(), 1);
  // Shows that a file was handed over at all; without this the next check would also pass if
  // Update changed no owner.
  EXPECT_FALSE(ChangedAt("/var/lib/vnstat/.eth0") == before);
  EXPECT_TRUE(ChangedAt("/tmp/shadow") == before);
}

// A hostile account's links lead out of the folder; what they lead to must stay.
class FoldersWithLinks : public testing::Test {
 protected:
  // Making a link throws when the name is taken, and the first test leaves links behind, so each
  // test needs a fresh file system.
  void SetUp() override {
    fs::create_directories("/tmp/outside/sub");
    for (const char* path : {"/tmp/outside/a.csv", "/tmp/outside/sub/b.csv"}) std::ofstream(path) << "kept";
    fs::create_directories("/tmp/tree/old/deeper");
    for (const char* path : {"/tmp/tree/1_today.csv", "/tmp/tree/2_old.csv", "/tmp/tree/old/deeper/3_old.csv"}) {
      std::ofstream(path) << "x";
    }
    fs::create_directory_symlink("/tmp/outside", "/tmp/tree/folder-link");
    fs::create_directory_symlink("/tmp/outside/sub", "/tmp/tree/old/sub-link");
    fs::create_symlink("/tmp/outside/a.csv", "/tmp/tree/file-link_old.csv");
  }

  static void ExpectOutsideKept() {
    EXPECT_TRUE(fs::exists("/tmp/outside/a.csv") && fs::exists("/tmp/outside/sub/b.csv"));
  }
};

TEST_F(FoldersWithLinks, RemoveFilesBelowTakesOnlyThePickedRegularFiles) {
  // The names a.csv and b.csv outside would be picked too, so following either folder link would
  // delete them.
  RemoveFilesBelow("/tmp/tree", [](const std::string& name) { return !name.ends_with("_today.csv"); });
  ExpectOutsideKept();
  EXPECT_TRUE(fs::exists("/tmp/tree/1_today.csv") && fs::is_symlink("/tmp/tree/file-link_old.csv"));
  EXPECT_FALSE(fs::exists("/tmp/tree/2_old.csv") || fs::exists("/tmp/tree/old/deeper/3_old.csv"));
  EXPECT_TRUE(fs::is_directory("/tmp/tree/old/deeper"));
}

TEST_F(FoldersWithLinks, RemoveAllRemovesLinksButNotWhatTheyPointTo) {
  // The result is false when nothing went wrong, and also, as the last line shows, when there was
  // nothing to remove.
  EXPECT_FALSE(RemoveAll("/tmp/tree"));
  // symlink_status looks at the name itself; plain exists would follow a link and take a dangling
  // one for absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status("/tmp/tree")));
  ExpectOutsideKept();

  fs::create_directory_symlink("/tmp/outside", "/tmp/link");
  EXPECT_FALSE(RemoveAll("/tmp/link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status("/tmp/link")));
  ExpectOutsideKept();
  EXPECT_FALSE(RemoveAll("/tmp/nothing"));
}

TEST(CheckPrivateFolder, RefusesWhatOthersCouldChange) {
  fs::create_directories("/tmp/open/mine");
  fs::create_directory_symlink("/tmp/open/mine", "/tmp/link");
  fs::permissions("/tmp/open", fs::perms::all);
  // The parent is at fault here: whoever may write in it can rename the folder and put another in
  // its place.
  EXPECT_THAT([] { CheckPrivateFolder("/tmp/open/mine"); },
              ThrowsMessage<std::runtime_error>("Refusing the folder /tmp/open/mine: /tmp/open may be written by "
                                                "others and has no sticky bit"));
  EXPECT_THAT([] { CheckPrivateFolder("/tmp/link"); },
              ThrowsMessage<std::runtime_error>("Refusing the folder /tmp/link: it is a link"));
  // The system looks through a link named with a closing slash or dot.
  EXPECT_THAT([] { CheckPrivateFolder("/tmp/link//."); },
              ThrowsMessage<std::runtime_error>("Refusing the folder /tmp/link//.: it is a link"));
  // With the sticky bit only an entry's owner, the folder's owner or root may rename or remove it,
  // so the same open parent now passes. Passing means that nothing is thrown.
  fs::permissions("/tmp/open", fs::perms::sticky_bit, fs::perm_options::add);
  CheckPrivateFolder("/tmp/open/mine");
  CheckPrivateFolder("/tmp");
}

TEST(AppendToFile, RefusesALinkOnlyWhenAsked) {
  std::ofstream("/tmp/target") << "a";
  fs::create_symlink("/tmp/target", "/tmp/journal");
  const Appended refused = AppendToFile("/tmp/journal", "b", Links::kRefuse);
  EXPECT_EQ(refused.step, Appended::kCannotOpen);
  // ELOOP is what open gives for a link when told not to follow it.
  EXPECT_EQ(refused.error, ELOOP);
  EXPECT_TRUE(AppendToFile("/tmp/journal", "c").done());
  // No "b" between the letters: the refused call wrote nothing.
  EXPECT_EQ(ReadFile("/tmp/target"), "ac");
  // /dev/full can be opened, but each write to it fails, so this error comes from a later step
  // than the refusal above.
  EXPECT_EQ(AppendToFile("/dev/full", "d").error, ENOSPC);
}

}  // namespace
}  // namespace quorin::board
