#include "quorin/bus/server.hpp"

#include <sys/stat.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "quorin/bus/client.hpp"

namespace quorin::bus {

namespace asio = boost::asio;
using boost::system::error_code;
using Local = asio::local::stream_protocol;

namespace {

bool IsStaleSocket(const std::string& path) {
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0 || !S_ISSOCK(file.st_mode)) return false;
  return !Client().Connect(path.c_str()) && errno == ECONNREFUSED;
}

}  // namespace

// Lives as long as one of its operations is pending. Any error, or a malformed request, ends it.
class Server::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(const Server& server, Local::socket socket) : server_(server), socket_(std::move(socket)) {}

  void ReadHeader() { Read(kPacketHeader, &Connection::ReadBody); }

 private:
  using Step = void (Connection::*)();

  auto Then(Step next) {
    return [self = shared_from_this(), next](const error_code& error, std::size_t) {
      if (!error) (*self.*next)();
    };
  }

  void Read(std::size_t count, Step next) {
    buffer_.resize(count);
    asio::async_read(socket_, asio::buffer(buffer_), Then(next));
  }

  void ReadBody() { Read(BodyLength(buffer_), &Connection::Answer); }

  void Answer() {
    Request request;
    try {
      request = DecodeRequest(buffer_);
    } catch (const DecodeError&) {
      return;
    }
    buffer_ = Encode(server_.Dispatch(request));
    asio::async_write(socket_, asio::buffer(buffer_), Then(&Connection::ReadHeader));
  }

  const Server& server_;
  Local::socket socket_;
  Bytes buffer_;
};

Server::~Server() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool Server::Open(const std::string& path) try {
  if (IsStaleSocket(path)) ::unlink(path.c_str());
  acceptor_.open();
  acceptor_.bind(Local::endpoint(path));
  path_ = path;
  // Nobody can connect before listen(), so the wider mode that bind() gave is never of use.
  if (::chmod(path.c_str(), 0600) != 0) return false;
  acceptor_.listen();
  Accept();
  return true;
} catch (const boost::system::system_error&) {
  return false;
}

Status Server::Register(Object object, std::uint32_t& id) {
  if (path_.empty()) return Status::kConnectionFailed;
  if (IdOf(object.name) != 0) return Status::kInvalidArgument;
  objects_.push_back(std::move(object));
  id = static_cast<std::uint32_t>(objects_.size());
  return Status::kOk;
}

void Server::Accept() {
  acceptor_.async_accept([this](const error_code& error, Local::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (!error) {
      std::make_shared<Connection>(*this, std::move(socket))->ReadHeader();
      return Accept();
    }
    // Out of descriptors, most likely; trying again at once would spin.
    retry_.expires_after(std::chrono::milliseconds(100));
    retry_.async_wait([this](const error_code& cancelled) {
      if (!cancelled) Accept();
    });
  });
}

std::uint32_t Server::IdOf(const std::string& name) const {
  for (std::uint32_t i = 0; i < objects_.size(); ++i) {
    if (objects_[i].name == name) return i + 1;
  }
  return 0;
}

Outcome Server::Dispatch(const Request& request) const {
  const std::uint32_t id = request.object == kLookup ? IdOf(request.name) : request.object;
  if (id == 0 || id > objects_.size()) return {Status::kNotFound};
  if (request.object == kLookup) return {Status::kOk, Message().Add("id", static_cast<std::int32_t>(id))};

  const auto& methods = objects_[id - 1].methods;
  const auto method = methods.find(request.name);
  return method == methods.end() ? Outcome{Status::kMethodNotFound} : method->second(request.arguments);
}

}  // namespace quorin::bus
