#pragma once

#include "quorin/iec61850-common/config_reading.hpp"
#include "quorin/tls/context.hpp"

namespace Iec61850 {

// The association password of a client or server.
struct Authentication {
  enum class Mode { kNone, kPassword, kCertificate };

  static Mode AuthenticationModeFromString(const std::string& text);

  // Nothing unless the entry asks for a password. The mode "certificate" makes sense only for an entry with TLS.
  static std::optional<std::string> ReadPassword(const Json& entry, bool tls);
};

// The key and the certificates that an entry names. `tls_path` is put before each name as it stands.
class TLSConfig {
 public:
  TLSConfig(const Json& entry, std::string tls_path);

  // Only peers with one of these certificates are accepted then, whoever signed them.
  void AllowOnly(const std::vector<std::string>& certificate_names);

  quorin::tls::Context Load(quorin::tls::Role role) const;

 private:
  std::string tls_path_;
  quorin::tls::Settings settings_;
};

}  // namespace Iec61850
