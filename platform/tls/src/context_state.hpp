/*
 * Keeps what the copies of a Context share: the SSL context and the pinned certificates, to which
 * its verify callback holds a raw pointer.
 */
#pragma once

#include <boost/asio/ssl/context.hpp>

#include "quorin/tls/context.hpp"

namespace quorin::tls {

using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

struct Context::State {
  explicit State(Role role)
      : ssl(role == Role::kServer ? boost::asio::ssl::context::tls_server : boost::asio::ssl::context::tls_client) {}

  boost::asio::ssl::context ssl;
  std::vector<Certificate> pinned;
};

}  // namespace quorin::tls
