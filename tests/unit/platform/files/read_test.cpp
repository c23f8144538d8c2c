/*
 * Checks a bounded read of a whole file against real files, links and devices. A missing file
 * gives no value and leaves the reason in errno, while a file of the wrong kind or size throws
 * Refused with a message that names its path. The fixture gives each test a fresh folder and
 * removes it afterwards.
 */
#include "quorin/files/read.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quorin::files {
namespace {

namespace fs = std::filesystem;
using testing::Optional;
using testing::ThrowsMessage;

class ReadRegularTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name over the six X's, so it needs a mutable string.
    std::string pattern = testing::TempDir() + "read-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  // Runs even after a failed SetUp; folder_ is then still empty, and nothing is removed.
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_F(ReadRegularTest, ReadsARegularFileWithinItsBound) {
  std::ofstream(Path("value")) << "LTE\n";
  fs::create_symlink(Path("value"), Path("link"));
  // The four bytes of the text, its newline included, just fill the bound.
  EXPECT_THAT(ReadRegular(Path("value"), 4), Optional(std::string("LTE\n")));
  EXPECT_THAT(ReadRegular(Path("link"), 4), Optional(std::string("LTE\n")));
  EXPECT_EQ(ReadRegular(Path("missing"), 4), std::nullopt);
  EXPECT_EQ(errno, ENOENT);
  // Its size says 0, whatever it holds.
  EXPECT_THAT(ReadRegular("/proc/self/status", 64 * 1024), Optional(testing::HasSubstr("Pid:")));
}

TEST_F(ReadRegularTest, RefusesWhatIsNoRegularFileWithoutWaitingOnIt) {
  // No process holds the write end, so a blocking open for reading would wait here for ever.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", Path("zero"));
  fs::create_directory(Path("folder"));
  std::ofstream(Path("value")) << "1";
  fs::create_symlink(Path("value"), Path("link"));
  for (const auto& [name, text] : std::initializer_list<std::pair<std::string, std::string>>{
           {"fifo", " is a FIFO, not a regular file"},
           {"zero", " is a character device, not a regular file"},
           {"folder", " is a folder, not a regular file"}}) {
    EXPECT_THAT([&] { ReadRegular(Path(name), 100); }, ThrowsMessage<Refused>(Path(name) + text)) << name;
  }
  EXPECT_THAT([&] { ReadRegular(Path("link"), 100, Links::kRefuse); },
              ThrowsMessage<Refused>(Path("link") + " is a link, not a regular file"));
  // The size of 0 gives no warning here: the excess shows only while reading, so the message has
  // no total.
  EXPECT_THAT([&] { ReadRegular("/proc/self/status", 10); },
              ThrowsMessage<Refused>("/proc/self/status holds more than the 10 bytes that it may hold"));
}

TEST_F(ReadRegularTest, RefusesAFileBeyondItsBoundBeforeReadingIt) {
  std::ofstream(Path("large")).flush();
  fs::resize_file(Path("large"), 1 << 30);  // sparse: no memory or disk
  EXPECT_THAT([&] { ReadRegular(Path("large"), 1000); },
              ThrowsMessage<Refused>(Path("large") + " holds 1073741824 bytes, more than the 1000 that it may hold"));
  std::ofstream(Path("full")) << std::string(1000, 'x');
  EXPECT_THAT(ReadRegular(Path("full"), 1000), Optional(std::string(1000, 'x')));
}

}  // namespace
}  // namespace quorin::files
