#pragma once

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorin::tls {

enum class Role { kClient, kServer };

// The steps of setting up a context that can fail.
enum class Step { kCipherList, kCaFile, kCertificate, kPrivateKey, kPinnedCertificate };

// The files are PEM. The key has no pass phrase.
struct Settings {
  std::string ca_file;
  std::string certificate_file;  // our certificate, followed by any intermediate ones
  std::string key_file;

  // How many certificates may stand between the peer's and the CA's; OpenSSL's default when not given.
  std::optional<int> verify_depth;

  // TLS 1.3 is always on. The system's OpenSSL configuration may still refuse the two oldest versions.
  bool allow_tls10 = false;
  bool allow_tls11 = false;
  bool allow_tls12 = true;

  std::string cipher_list;  // OpenSSL's default when empty

  // When given, the peer must present one of these very certificates, and no chain is checked.
  std::optional<std::vector<std::string>> pinned_certificate_files;

  // Decides which fault is reported when several files are bad.
  std::array<Step, 3> load_order = {Step::kCaFile, Step::kCertificate, Step::kPrivateKey};
};

// what() is OpenSSL's reason alone, so that each program can put its own words in front.
class ContextError : public std::runtime_error {
 public:
  ContextError(Step step, std::string file, const std::string& reason)
      : std::runtime_error(reason), step_(step), file_(std::move(file)) {}

  Step step() const { return step_; }
  const std::string& file() const { return file_; }

 private:
  Step step_;
  std::string file_;
};

// What the TLS connections of one client or server share. Both sides must present a certificate that verifies; host
// names are not checked and sessions are never resumed. Copies are cheap and refer to the same context.
class Context {
 public:
  // Throws ContextError.
  Context(Role role, const Settings& settings);

 private:
  friend class Stream;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorin::tls
