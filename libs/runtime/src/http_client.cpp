#include "quorin/http_client.hpp"

#include <array>
#include <boost/algorithm/string/erase.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "quorin/http_response.hpp"
#include "quorin/log/log.hpp"

namespace quorin {
namespace {

using boost::asio::ip::tcp;
using boost::system::error_code;

constexpr const char* kPrefix = "HTTP";

// One connection, on an event loop of its own.
class Transfer {
 public:
  explicit Transfer(std::int64_t timeout_ms) : timeout_ms_(timeout_ms) {}

  bool Connect(const std::string& host) {
    tcp::resolver::results_type addresses;
    resolver_.async_resolve(host, "80", [&](const error_code& error, tcp::resolver::results_type found) {
      error_ = error;
      addresses = std::move(found);
    });
    if (!Await()) return Fail("Resolve: ");

    for (const auto& address : addresses) {
      Close();
      socket_.async_connect(address, [this](const error_code& error) { error_ = error; });
      if (Await()) return true;
    }
    return Fail("Connect: ");
  }

  bool Send(const std::string& request) {
    boost::asio::async_write(socket_, boost::asio::buffer(request),
                             [this](const error_code& error, std::size_t) { error_ = error; });
    return Await() || Fail("Request: ");
  }

  bool Receive(HttpResponse& response) {
    using Stage = HttpResponse::Stage;
    std::array<char, 4096> buffer;
    do {
      if (response.stage() == Stage::kRefused) return false;
      socket_.async_read_some(boost::asio::buffer(buffer), [&](const error_code& error, std::size_t count) {
        error_ = error;
        response.Feed({buffer.data(), count});
      });
    } while (Await());

    const bool closed = error_ == boost::asio::error::eof;
    if (response.stage() != Stage::kBody) {
      return Fail(response.stage() == Stage::kStatusLine ? "Response: " : "Response header: ");
    }
    if (!closed) Fail("Content: ");
    return closed || response.HasAnnouncedLength();
  }

 private:
  // Runs the one pending operation to its end or to the time-out. True when it succeeded.
  bool Await() {
    io_.restart();
    if (timeout_ms_ > 0) io_.run_for(std::chrono::milliseconds(timeout_ms_));
    if (timeout_ms_ > 0 && !io_.stopped()) {
      QLOG_WARN(kPrefix) << "Timeout expired (" << timeout_ms_ << "ms)";
      resolver_.cancel();
      Close();
      io_.run();
      error_ = boost::asio::error::operation_aborted;
    }
    io_.run();
    return !error_;
  }

  bool Fail(const char* step) const {
    if (error_ != boost::asio::error::operation_aborted) QLOG_ERROR(kPrefix) << step << error_.message();
    return false;
  }

  void Close() {
    error_code ignored;
    socket_.close(ignored);
  }

  std::int64_t timeout_ms_;
  boost::asio::io_context io_;
  tcp::resolver resolver_{io_};
  tcp::socket socket_{io_};
  error_code error_;
};

}  // namespace

HttpClient::HttpClient(std::string url, std::int64_t timeout_ms) : timeout_ms_(timeout_ms) {
  boost::erase_first(url, "http://");
  const std::size_t slash = url.find('/');
  host_ = url.substr(0, slash);
  path_ = slash == std::string::npos ? "/" : url.substr(slash);
}

bool HttpClient::Get(std::string* body) {
  QLOG_DEBUG(kPrefix) << "Sending GET request to " << host_;
  return Exchange("GET " + path_ + " HTTP/1.0\r\nHost: " + host_ + "\r\nAccept: */*\r\nConnection: close\r\n\r\n",
                  body);
}

bool HttpClient::Post(const std::string& data, std::string* response, const std::string& content_type) {
  QLOG_DEBUG(kPrefix) << "Posting to " << host_ << ": " << data;
  return Exchange("POST " + path_ + " HTTP/1.0\r\nHost: " + host_ + "\r\nContent-Type: " + content_type +
                      "\r\nContent-Length: " + std::to_string(data.size()) + "\r\nConnection: close\r\n\r\n" + data,
                  response);
}

bool HttpClient::Exchange(const std::string& request, std::string* body) {
  HttpResponse response;
  Transfer transfer(timeout_ms_);
  const bool whole = transfer.Connect(host_) && transfer.Send(request) && transfer.Receive(response);
  status_code_ = response.status_code();
  *body = response.body();
  return whole;
}

}  // namespace quorin
