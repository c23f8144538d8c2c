#include "quorin/iec61850-common/security_config.hpp"

#include <strings.h>

namespace Iec61850 {

using quorin::daemon::FirstKey;
using quorin::tls::Step;

Authentication::Mode Authentication::AuthenticationModeFromString(const std::string& text) {
  if (::strcasecmp(text.c_str(), "PASSWORD") == 0) return Mode::kPassword;
  return ::strcasecmp(text.c_str(), "CERTIFICATE") == 0 ? Mode::kCertificate : Mode::kNone;
}

std::optional<std::string> Authentication::ReadPassword(const Json& entry, bool tls) {
  const Mode mode = AuthenticationModeFromString(entry.get(FirstKey(entry, {"auth", "authorization"}), ""));
  if (mode == Mode::kCertificate && !tls) throw std::invalid_argument("Certificate authorization not supported");
  if (mode != Mode::kPassword) return std::nullopt;
  return Required(entry, FirstKey(entry, {"auth_password", "password"}), "Password authentication parameter error: ");
}

TLSConfig::TLSConfig(const Json& entry, std::string tls_path) : tls_path_(std::move(tls_path)) {
  const auto file = [&](std::initializer_list<const char*> keys) {
    return tls_path_ + Required(entry, FirstKey(entry, keys), "TLS cert/key filename not defined: ");
  };
  settings_.ca_file = file({"ca_cert_name", "tls_peer_certificate"});
  settings_.certificate_file = file({"local_cert_name", "tls_local_certificate"});
  settings_.key_file = file({"local_keyfile_name", "tls_private_key"});
  settings_.load_order = {Step::kPrivateKey, Step::kCertificate, Step::kCaFile};
}

void TLSConfig::AllowOnly(const std::vector<std::string>& certificate_names) {
  auto& files = settings_.pinned_certificate_files.emplace();
  for (const std::string& name : certificate_names) {
    if (!name.empty()) files.push_back(tls_path_ + name);
  }
}

quorin::tls::Context TLSConfig::Load(quorin::tls::Role role) const {
  try {
    return {role, settings_};
  } catch (const quorin::tls::ContextError& error) {
    switch (error.step()) {
      case Step::kPrivateKey:
        throw std::invalid_argument("TLS failed to load private key.");
      case Step::kCertificate:
        throw std::invalid_argument("TLS failed to load local certificate");
      case Step::kCaFile:
        throw std::invalid_argument("TLS failed to load CA certificate");
      case Step::kPinnedCertificate:
        throw std::invalid_argument("TLS failed to load allowed client certificate: " + error.file());
      default:
        throw;
    }
  }
}

}  // namespace Iec61850
