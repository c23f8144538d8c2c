// Asio's SSL code, compiled once. Its handling of key files uses calls that OpenSSL 3 has deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <boost/asio/ssl/impl/src.hpp>
