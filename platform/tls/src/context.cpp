#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>

#include "context_state.hpp"
#include "quorin/files/read.hpp"

namespace quorin::tls {
namespace {

// Far more than a bundle of every public authority.
constexpr std::size_t kLargestFile = 4 * 1024 * 1024;

// The oldest error in the queue is the cause; the later ones only say who passed it on.
std::string TakeReason() {
  const unsigned long error = ERR_get_error();
  ERR_clear_error();
  if (ERR_GET_LIB(error) == ERR_LIB_SYS) return std::strerror(ERR_GET_REASON(error));
  const char* reason = ERR_reason_error_string(error);
  return reason != nullptr ? reason : "unknown TLS error";
}

void Require(bool success, Step step, const std::string& file) {
  if (!success) throw ContextError(step, file, TakeReason());
}

// OpenSSL reads what it is given until it ends: a FIFO would hold the program for ever, and /dev/zero never ends. What
// cannot be opened is left for OpenSSL to explain.
void RequireRegular(Step step, const std::string& file) {
  try {
    files::OpenRegular(file, kLargestFile);
  } catch (const files::Refused& refusal) {
    throw ContextError(step, file, refusal.reason());
  }
}

void SetProtocol(SSL_CTX* ssl, Role role, const Settings& settings) {
  SSL_CTX_set_session_cache_mode(ssl, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(ssl, 0);
  SSL_CTX_set_options(ssl, SSL_OP_ALL | SSL_OP_NO_TICKET | SSL_OP_NO_SSLv3 | SSL_OP_NO_COMPRESSION);
  if (!settings.allow_tls10) SSL_CTX_set_options(ssl, SSL_OP_NO_TLSv1);
  if (!settings.allow_tls11) SSL_CTX_set_options(ssl, SSL_OP_NO_TLSv1_1);
  if (!settings.allow_tls12) SSL_CTX_set_options(ssl, SSL_OP_NO_TLSv1_2);
  if (settings.verify_depth) SSL_CTX_set_verify_depth(ssl, *settings.verify_depth);
  SSL_CTX_set_verify(ssl, SSL_VERIFY_PEER | (role == Role::kServer ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0), nullptr);
  // OpenSSL would otherwise ask the terminal for the pass phrase of an encrypted key.
  SSL_CTX_set_default_passwd_cb(ssl, [](char*, int, int, void*) { return -1; });
  if (!settings.cipher_list.empty()) {
    Require(SSL_CTX_set_cipher_list(ssl, settings.cipher_list.c_str()) == 1, Step::kCipherList, "");
  }
}

void Load(SSL_CTX* ssl, Step step, const Settings& settings) {
  ERR_clear_error();
  if (step == Step::kCaFile) {
    RequireRegular(step, settings.ca_file);
    Require(SSL_CTX_load_verify_locations(ssl, settings.ca_file.c_str(), nullptr) == 1, step, settings.ca_file);
  } else if (step == Step::kCertificate) {
    const std::string& file = settings.certificate_file;
    RequireRegular(step, file);
    Require(SSL_CTX_use_certificate_chain_file(ssl, file.c_str()) == 1, step, file);
  } else {
    const std::string& file = settings.key_file;
    RequireRegular(step, file);
    Require(SSL_CTX_use_PrivateKey_file(ssl, file.c_str(), SSL_FILETYPE_PEM) == 1, step, file);
  }
}

Certificate ReadPinned(const std::string& file) {
  RequireRegular(Step::kPinnedCertificate, file);
  ERR_clear_error();
  const std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(file.c_str(), "r"), BIO_free);
  Certificate certificate(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
  Require(certificate != nullptr, Step::kPinnedCertificate, file);
  return certificate;
}

int VerifyPinned(X509_STORE_CTX* store, void* pinned) {
  const X509* peer = X509_STORE_CTX_get0_cert(store);
  const auto& known = *static_cast<const std::vector<Certificate>*>(pinned);
  if (std::any_of(known.begin(), known.end(), [peer](const auto& one) { return X509_cmp(one.get(), peer) == 0; })) {
    return 1;
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

}  // namespace

Context::Context(Role role, const Settings& settings) : state_(std::make_shared<State>(role)) {
  SSL_CTX* ssl = state_->ssl.native_handle();
  ERR_clear_error();
  SetProtocol(ssl, role, settings);
  for (const Step step : settings.load_order) Load(ssl, step, settings);
  // A key of another algorithm than the certificate's loads without an error.
  Require(SSL_CTX_check_private_key(ssl) == 1, Step::kPrivateKey, settings.key_file);

  if (settings.pinned_certificate_files) {
    for (const std::string& file : *settings.pinned_certificate_files) state_->pinned.push_back(ReadPinned(file));
    SSL_CTX_set_cert_verify_callback(ssl, VerifyPinned, &state_->pinned);
  }
}

}  // namespace quorin::tls
