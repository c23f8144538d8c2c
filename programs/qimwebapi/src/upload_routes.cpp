// Configuration import and firmware upgrade. The paths that reach the shell are all of our own choosing.
#include <fcntl.h>
#include <sys/file.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "quorin/board/folders.hpp"
#include "routes.hpp"

namespace webapi {
namespace {

const std::string kUpgradeTool = "/sbin/sysupgrade";
const std::string kImage = "/tmp/sysupgrade.bin";

Response NoFile() { return ErrorResponse("No file uploaded!", 400); }
Response UpgradeNotStarted() { return ErrorResponse("Failed begin upgrade", 500); }

// No descriptor when an upgrade is under way. It is not closed on exec, so the upgrade tool holds the lock to its end.
quorin::UniqueFd LockImage() {
  quorin::UniqueFd lock(::open("/tmp/sysupgrade.lock", O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
  if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) lock.reset();
  return lock;
}

// The upgrade tool reads the image by its fixed name in /tmp, where anyone may have put something first. What is
// there goes, a folder with all in it and a link without what it points to; the rename then gives the upload that
// name, and replaces a link that has taken it meanwhile rather than following it.
bool PlaceImage(const std::string& upload) {
  return !quorin::board::RemoveAll(kImage) && ::rename(upload.c_str(), kImage.c_str()) == 0;
}

// The child lets go of the web server's pipes, so the answer is complete long before the tool starts.
bool SpawnDetached(std::vector<std::string> arguments, std::chrono::seconds delay) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  if (const pid_t child = ::fork(); child != 0) return child > 0;
  ::setsid();
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGPIPE, SIG_DFL);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
  std::this_thread::sleep_for(delay);
  ::execv(argv[0], argv.data());
  ::_exit(0);
}

}  // namespace

Response Sync(const Dispacher&, const Request& request) {
  if (!request.files.contains("file")) return NoFile();
  std::string output;
  if (RunCommand("/usr/bin/config-restore " + request.files.at("file") + " 2>&1", &output) != 0) {
    return ErrorResponse(output, 500);
  }
  return JsonResponse(Object({{"message", output}}));
}

Response Sysupgrade(const Dispacher&, const Request& request) {
  if (!request.files.contains("file")) return NoFile();

  // What is flashed must be what was tested: not an older image, and not that of a second request.
  const quorin::UniqueFd lock = LockImage();
  if (!lock || !PlaceImage(request.files.at("file"))) return UpgradeNotStarted();
  if (RunCommand(kUpgradeTool + " -T " + kImage) != 0) return ErrorResponse("Failed to validate image", 500);
  if (!SpawnDetached({kUpgradeTool, kImage}, std::chrono::seconds(3))) return UpgradeNotStarted();
  return JsonResponse(Object({{"message", "Upgrade started"}}));
}

}  // namespace webapi
