#include "quorin/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "quorin/process/unique_fd.hpp"

namespace quorin::process {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNotStarted = 127;

void Check(int result, const char* call) {
  if (result < 0) throw std::system_error(errno, std::generic_category(), call);
}

// Asio opens sockets and serial ports without close-on-exec, and a tool must not keep them open.
void CloseInheritedDescriptors(posix_spawn_file_actions_t& actions) {
  std::error_code error;
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    fds.push_back(std::stoi(entry.path().filename()));
  }
  for (const int fd : fds) {
    if (fd > STDERR_FILENO && ::fcntl(fd, F_GETFD) == 0) posix_spawn_file_actions_addclose(&actions, fd);
  }
}

// Without a process, `error` says why.
std::optional<pid_t> Spawn(const std::vector<std::string>& argv, int input, int output, const Options& options,
                           int& error) {
  error = ENOENT;
  if (argv.empty()) return std::nullopt;
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  if (options.capture_errors) posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  CloseInheritedDescriptors(actions);

  // The daemons ignore SIGPIPE; tools expect the default. A tool that may have to be killed gets its own group.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | (options.timeout ? POSIX_SPAWN_SETPGROUP : 0));

  pid_t pid = 0;
  error = posix_spawnp(&pid, arguments[0], &actions, &attributes, arguments.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? std::optional(pid) : std::nullopt;
}

// Appends what can be read now, and closes the descriptor at the end of the data. False when nothing came.
bool ReadSome(UniqueFd& fd, std::string& output) {
  std::array<char, 4096> buffer;
  const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
  if (count > 0) output.append(buffer.data(), static_cast<std::size_t>(count));
  if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) fd.reset();
  return count > 0;
}

void WriteSome(UniqueFd& fd, std::string_view& input) {
  const ssize_t count = ::send(fd.get(), input.data(), input.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (count > 0) input.remove_prefix(static_cast<std::size_t>(count));
  if (input.empty() || (count < 0 && errno != EAGAIN && errno != EINTR)) fd.reset();
}

}  // namespace

Result Run(const std::vector<std::string>& argv, const Options& options) {
  // The input is a socket because a write to it can be told not to raise SIGPIPE.
  std::array<int, 2> ends{};
  Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), "socketpair");
  UniqueFd tool_input(ends[0]), input(ends[1]);
  Check(::pipe2(ends.data(), O_CLOEXEC), "pipe");
  UniqueFd output(ends[0]), tool_output(ends[1]);
  Check(::fcntl(output.get(), F_SETFL, O_NONBLOCK), "fcntl");

  int error = 0;
  const std::optional<pid_t> pid = Spawn(argv, tool_input.get(), tool_output.get(), options, error);
  if (!pid) return {.status = kNotStarted, .start_error = error};
  tool_input.reset();
  tool_output.reset();

  // The end of the output says nothing about the tool: it may leave a child behind that keeps the pipe open.
  Result result;
  std::string_view unsent = options.input;
  const auto started = Clock::now();
  int status = 0;
  int pause_ms = 1;
  for (pid_t ended = 0; ended != *pid; ended = ::waitpid(*pid, &status, WNOHANG)) {
    Check(ended, "waitpid");
    if (options.timeout && !result.timed_out && Clock::now() - started >= *options.timeout) {
      result.timed_out = true;
      ::kill(-*pid, SIGKILL);
    }
    std::array<pollfd, 2> fds{{{output.get(), POLLIN, 0}, {input.get(), POLLOUT, 0}}};
    pause_ms = ::poll(fds.data(), fds.size(), pause_ms) == 0 ? std::min(2 * pause_ms, 50) : 1;
    if (fds[0].revents != 0) ReadSome(output, result.output);
    if (fds[1].revents != 0) WriteSome(input, unsent);
  }
  while (output && ReadSome(output, result.output)) continue;

  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace quorin::process
