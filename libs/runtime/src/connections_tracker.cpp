#include "quorin/connections_tracker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "quorin/board/folders.hpp"
#include "quorin/files/read.hpp"
#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin {
namespace {

namespace pt = boost::property_tree;

// Named without the closing slash, which would make the kernel follow a link in its place.
constexpr const char* kFolder = "/tmp/protocol_connections";
constexpr const char* kPrefix = ConnectionsTracker::kLogPrefix;
// A link with a few thousand peers writes a fraction of this.
constexpr std::size_t kLargestFile = 1024 * 1024;
// A full /tmp stays full for a while, and every change of every link would say so again.
constexpr auto kQuietTime = std::chrono::minutes(1);

int count = 0;

std::weak_ptr<const std::string>& OwnerOf(const std::string& path) {
  static std::map<std::string, std::weak_ptr<const std::string>> owners;
  return owners[path];
}

std::string FolderPath() { return std::string(kFolder) + "/"; }

std::string Cause(int error) { return std::strerror(error); }

// The folder, opened so that every later step happens inside it. Any user may write /tmp, so a folder that someone
// else made first, as a link or open to all, would let them put a link where our file goes. Nothing when it is not
// there; std::runtime_error when it must not be used.
UniqueFd OpenFolder() {
  UniqueFd folder(::open(kFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const int error = errno;
  if (!folder && error == ENOENT) return folder;
  // Should the folder change after the check, the open above has still taken no link in its place.
  board::CheckPrivateFolder(kFolder);
  if (!folder) throw std::runtime_error(std::string("Refusing the folder ") + kFolder + ": " + Cause(error));
  return folder;
}

bool BelongsToAnotherDevice(const std::string& path, const std::string& device) {
  try {
    const std::optional<std::string> text = files::ReadRegular(path, kLargestFile, files::Links::kRefuse);
    if (!text) return false;
    std::istringstream stream(*text);
    pt::ptree file;
    pt::read_json(stream, file);
    return file.get("device", "") != device;
  } catch (const pt::ptree_error&) {
    return false;
  } catch (const files::Refused& refusal) {
    // Not a file of ours: it is replaced, not followed, at the first write.
    QLOG_WARN(kPrefix) << refusal.what();
    return false;
  }
}

// ".<file>.<pid>" or ".<file>.<pid>.<anything>": the process id of the one that made it.
std::optional<pid_t> MakerOf(const std::string& entry, const std::string& file) {
  const std::string lead = "." + file + ".";
  if (!entry.starts_with(lead)) return std::nullopt;
  const std::string rest = entry.substr(lead.size());
  const std::string digits = rest.substr(0, rest.find('.'));
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::stol(digits));
}

// A program killed between the creation and the rename of a temporary file leaves it behind.
void RemoveStaleTemporaries(int folder, const std::string& file) {
  const int listed = ::dup(folder);
  if (listed < 0) return;
  DIR* const entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(entries)) {
    const std::optional<pid_t> maker = MakerOf(entry->d_name, file);
    // Another process of this program may be writing it right now.
    if (maker && *maker != ::getpid() && ::kill(*maker, 0) != 0 && errno == ESRCH) stale.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  for (const std::string& name : stale) ::unlinkat(folder, name.c_str(), 0);
}

std::string RandomSuffix() {
  static std::mt19937 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uniform_int_distribution<int> pick(0, sizeof kDigits - 2);
  std::string suffix(8, ' ');
  for (char& c : suffix) c = kDigits[pick(generator)];
  return suffix;
}

// Writes all of the text, or throws with the cause.
void WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::system_error(written < 0 ? errno : ENOSPC, std::generic_category());
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace

ConnectionsTracker::ConnectionsTracker(ConnectionType type, const std::string& name, std::string protocol,
                                       std::string device)
    : protocol_(std::move(protocol)), device_(std::move(device)), index_(count++) {
  init(type, name);
}

void ConnectionsTracker::init(ConnectionType type, const std::string& name) {
  type_name_ = type == TCP ? "TCP" : "SERIAL";
  file_path_.reset();
  MakeFolder();
  const auto path = [&] { return FolderPath() + name + "-" + std::to_string(index_) + "-" + type_name_; };
  while (!OwnerOf(path()).expired() || BelongsToAnotherDevice(path(), device_)) ++index_;
  file_path_ = std::make_shared<const std::string>(path());
  OwnerOf(*file_path_) = file_path_;

  try {
    if (const UniqueFd folder = OpenFolder()) RemoveStaleTemporaries(folder.get(), FileName());
  } catch (const std::runtime_error& refusal) {
    Report(refusal.what());
  }
}

void ConnectionsTracker::connect(const std::string& peer) {
  if (update_connection(peer, true)) flush_to_file();
}

void ConnectionsTracker::disconnect(const std::string& peer) {
  if (update_connection(peer, false)) flush_to_file();
}

void ConnectionsTracker::disconnect_all() {
  for (const auto& entry : connections_) update_connection(entry.first, false);
  flush_to_file();
}

bool ConnectionsTracker::update_connection(const std::string& peer, bool connected) {
  const auto known = connections_.find(peer);
  if (known != connections_.end() && known->second.connected == connected) return false;
  connections_[peer] = {connected, static_cast<std::int64_t>(NowMs() / 1000)};
  return true;
}

void ConnectionsTracker::MakeFolder() const {
  folder_missing_ = ::mkdir(kFolder, 0755) != 0 && errno != EEXIST;
  const int error = errno;
  if (folder_missing_)
    Report(std::string("Connection tracker folder cannot be made: ") + kFolder + ": " + Cause(error));
}

std::string ConnectionsTracker::FileName() const { return file_path_->substr(FolderPath().size()); }

void ConnectionsTracker::flush_to_file() const {
  if (!file_path_) return;
  // A /tmp that was full or read-only at the start may have room now. A folder removed later stays removed.
  if (folder_missing_) MakeFolder();
  UniqueFd folder;
  try {
    folder = OpenFolder();
  } catch (const std::runtime_error& refusal) {
    Report(refusal.what());
    return;
  }
  if (!folder) return;

  pt::ptree hosts, timestamps;
  for (const auto& [name, peer] : connections_) {
    hosts.push_back({name, pt::ptree(peer.connected ? "true" : "false")});
    timestamps.push_back({name, pt::ptree(std::to_string(peer.changed))});
  }
  pt::ptree root;
  root.put("device", device_);
  root.put("protocol", protocol_);
  root.put("type", type_name_);
  root.put_child("hosts", hosts);
  root.put_child("timestamps", timestamps);
  std::ostringstream text;
  pt::write_json(text, root);

  // Readers must never see half a file. The leading dot keeps the temporary one out of their listings; it is made
  // anew, never opened through a link that someone has put in its place, and its process id tells a later start
  // whose it was.
  const std::string lead = "." + FileName() + "." + std::to_string(::getpid()) + ".";
  std::string temporary;
  UniqueFd file;
  for (int attempt = 0; attempt < 16 && !file && (attempt == 0 || errno == EEXIST); ++attempt) {
    temporary = lead + RandomSuffix();
    file.reset(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  }
  const bool created = static_cast<bool>(file);
  try {
    if (!created) throw std::system_error(errno, std::generic_category());
    WriteAll(file.get(), text.str());
    if (::close(file.release()) != 0) throw std::system_error(errno, std::generic_category());
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), FileName().c_str()) != 0) {
      throw std::system_error(errno, std::generic_category());
    }
  } catch (const std::system_error& error) {
    if (created) ::unlinkat(folder.get(), temporary.c_str(), 0);
    Report("Connection tracker file cannot be opened: " + *file_path_ + ": " + Cause(error.code().value()));
  }
}

void ConnectionsTracker::Report(const std::string& text) const {
  const auto now = std::chrono::steady_clock::now();
  if (reported_ && now - *reported_ < kQuietTime) {
    ++unreported_;
    return;
  }
  QLOG_ERROR(kPrefix) << text
                      << (unreported_ == 0 ? ""
                                           : " (and " + std::to_string(unreported_) + " more since the last report)");
  reported_ = now;
  unreported_ = 0;
}

}  // namespace quorin
