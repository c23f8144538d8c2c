#include "request.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <system_error>

#include "quorin/uri.hpp"

namespace webapi {
namespace {

constexpr std::size_t kBlockSize = 262144;
constexpr std::uint64_t kBodyLimit = 16777216;
// A client that sends nothing for this long holds a process and an upload in RAM for nothing.
constexpr std::chrono::seconds kStallLimit(30);

// Waits until the input has something, or has ended.
void AwaitInput(int input) {
  const auto deadline = std::chrono::steady_clock::now() + kStallLimit;
  for (pollfd ready{input, POLLIN, 0};;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int count = ::poll(&ready, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (count > 0 || (count < 0 && errno != EINTR)) return;
    if (count == 0) {
      throw std::runtime_error("The request body made no progress for " + std::to_string(kStallLimit.count()) + " s");
    }
  }
}

// Reads to the announced length, or to the end of the input when there is none or that comes first.
void ReadBlocks(int input, std::optional<std::uint64_t> length, std::uint64_t limit,
                const std::function<void(std::string_view)>& take) {
  std::string block(kBlockSize, '\0');
  for (std::uint64_t total = 0; !length || total < *length;) {
    const std::uint64_t wanted = length ? std::min<std::uint64_t>(*length - total, block.size()) : block.size();
    AwaitInput(input);
    const ssize_t count = ::read(input, block.data(), static_cast<std::size_t>(wanted));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    total += static_cast<std::uint64_t>(count);
    if (total > limit) throw std::runtime_error("The request body is longer than " + std::to_string(limit) + " bytes");
    take({block.data(), static_cast<std::size_t>(count)});
  }
}

}  // namespace

std::string ValueOr(const Texts& texts, const std::string& key, const std::string& fallback) {
  const auto found = texts.find(key);
  return found == texts.end() ? fallback : found->second;
}

TemporaryFile::TemporaryFile() : fd_(::mkostemp(path_.data(), O_CLOEXEC)) {
  if (!fd_) throw std::system_error(errno, std::generic_category(), "Cannot create a temporary file");
}

TemporaryFile::~TemporaryFile() {
  struct stat ours {
  }, there{};
  if (::fstat(fd_.get(), &ours) != 0 || ::lstat(path_.c_str(), &there) != 0) return;
  if (ours.st_dev == there.st_dev && ours.st_ino == there.st_ino) ::unlink(path_.c_str());
}

void TemporaryFile::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t count = ::write(fd_.get(), data.data(), data.size());
    if (count < 0) throw std::system_error(errno, std::generic_category(), "Cannot write to " + path_);
    data.remove_prefix(static_cast<std::size_t>(count));
  }
}

Request::Request(const char* const* envp) {
  for (; *envp != nullptr; ++envp) {
    if (const char* equals = std::strchr(*envp, '=')) environment.emplace(std::string(*envp, equals), equals + 1);
  }
}

void Request::ReadBody(int input) {
  const std::string type = ValueOr(environment, "CONTENT_TYPE");
  std::optional<std::uint64_t> length;
  if (std::uint64_t number = 0; std::istringstream(ValueOr(environment, "CONTENT_LENGTH")) >> number) length = number;

  if (type.starts_with("multipart/form-data;")) {
    MultipartParser parser(type, *this);
    ReadBlocks(input, length, kBodyLimit, [&](std::string_view block) { parser.Feed(block); });
    parser.Finish();
  } else if (!type.starts_with("multipart/form-data") && (length || !type.empty())) {
    // With neither header there is no body, and a web server need not close our input.
    std::string body;
    ReadBlocks(input, length, kBlockSize, [&](std::string_view block) { body += block; });
    form = ParseUrlEncoded(std::move(body));
  }
}

void Request::BeginPart(const std::string& name, bool is_file) {
  form.erase(name);
  files.erase(name);
  text_ = is_file ? nullptr : &form[name];
  if (is_file) files[name] = uploads_.emplace_back().path();
}

void Request::PartData(std::string_view data) {
  if (text_ != nullptr) {
    *text_ += data;
  } else {
    uploads_.back().Write(data);
  }
}

Texts ParseUrlEncoded(std::string body) {
  std::replace(body.begin(), body.end(), '+', ' ');
  Texts fields;
  std::istringstream pairs(body);
  for (std::string pair; std::getline(pairs, pair, '&');) {
    const std::size_t equals = pair.find('=');
    if (equals != std::string::npos)
      fields[quorin::UriDecode(pair.substr(0, equals))] = quorin::UriDecode(pair.substr(equals + 1));
  }
  return fields;
}

}  // namespace webapi
