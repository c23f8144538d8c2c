/*
 * Runs small tools through process::Run and checks their output, exit status, start error and time
 * limit, with no shell in between unless the test names sh itself.
 */
#include "quorin/process/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "quorin/process/unique_fd.hpp"

namespace quorin {
namespace {

using namespace std::chrono_literals;

TEST(Process, ArgumentsMeetNoShell) {
  EXPECT_EQ(process::Run({"printf", "%s|", "a b", "$(id);*"}).output, "a b|$(id);*|");
}

TEST(Process, ReportsHowTheToolEnded) {
  EXPECT_EQ(process::Run({"sh", "-c", "exit 3"}).status, 3);
  // A death by signal is reported as 128 plus its number: SIGTERM is 15, so 143.
  EXPECT_EQ(process::Run({"sh", "-c", "kill -TERM $$"}).status, 143);
  EXPECT_EQ(process::Run({"no-such-tool"}).status, 127);
  EXPECT_EQ(process::Run({"no-such-tool"}).start_error, ENOENT);
  EXPECT_EQ(process::Run({"true", std::string(200'000, 'x')}).start_error, E2BIG);
  EXPECT_EQ(process::Run({"sh", "-c", "exit 3"}).start_error, 0);
  EXPECT_EQ(process::Run({"sh", "-c", "echo oops >&2"}, {.capture_errors = true}).output, "oops\n");
}

TEST(Process, LargeInputAndOutputDoNotBlockEachOther) {
  const std::string input(3'000'000, 'x');
  EXPECT_EQ(process::Run({"cat"}, {.input = input}).output.size(), input.size());
  // The tool exits without reading, so the rest of the input cannot be delivered, and that must
  // not count against it.
  EXPECT_TRUE(process::Run({"true"}, {.input = input}).ok());
}

TEST(Process, KillsAToolThatHangs) {
  const process::Result result = process::Run({"sh", "-c", "sleep 1000"}, {.timeout = 50ms});
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.ok());
}

TEST(Process, TheToolInheritsNoDescriptor) {
  // Opened without O_CLOEXEC, so the descriptor would pass to the tool if Run did not keep it
  // back.
  const UniqueFd fd(::open("/dev/null", O_RDONLY));
  EXPECT_FALSE(process::Run({"test", "-e", "/proc/self/fd/" + std::to_string(fd.get())}).ok());
}

}  // namespace
}  // namespace quorin
