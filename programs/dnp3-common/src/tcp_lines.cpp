#include <algorithm>
#include <list>

#include "line.hpp"
#include "quorin/dnp3-common/logging.hpp"
#include "quorin/tls/listener.hpp"

namespace quorinDNP3 {
namespace {

namespace tls = quorin::tls;
using Error = boost::system::error_code;

constexpr std::chrono::seconds kOpenTimeout(20);

class ClientLine : public Line {
 public:
  ClientLine(boost::asio::io_context& io, const dnp3::Logger& logger, tls::Target target, TlsContext tls)
      : Line(io, logger), target_(std::move(target)), tls_(std::move(tls)), stream_(io) {}

 private:
  void Open() override {
    stream_.Connect(target_, tls_, kOpenTimeout, [this](const Error& failure) {
      if (failure) return OpenFailed(target_.host + ":" + std::to_string(target_.port) + ": " + failure.message());
      stream_.Start([this](quorin::ByteView bytes) { channel().Receive(bytes); },
                    [this](const Error& error) { Lost(error.message()); });
      Opened();
    });
  }

  void Close() override { stream_.Close(); }
  void Send(quorin::ByteView bytes) override { stream_.Write(bytes); }

  tls::Target target_;
  TlsContext tls_;
  tls::Stream stream_;
};

// Serves one master. A newcomer takes over, but only once it has shown that it may.
class ServerLine : public Line {
 public:
  ServerLine(boost::asio::io_context& io, const dnp3::Logger& logger, ServerSettings settings, TlsContext tls)
      : Line(io, logger), settings_(std::move(settings)), tls_(std::move(tls)), listener_(io) {}

 private:
  using Streams = std::list<std::unique_ptr<tls::Stream>>;

  void Open() override {
    const Error error = listener_.Listen(
        settings_.address, settings_.port, [this](auto stream) { OnAccept(std::move(stream)); },
        [this](const Error& failure) { Warn("Cannot accept a connection: " + failure.message()); });
    if (!error) return;
    QLOG_ERROR(kPrefix) << "Cannot listen on " << settings_.address << ":" << settings_.port << ": " << error.message();
    OpenFailed(error.message());
  }

  void Close() override {
    listener_.Close();
    newcomers_.clear();
    DropMaster();
  }

  void Send(quorin::ByteView bytes) override { master_->Write(bytes); }

  void OnAccept(std::unique_ptr<tls::Stream> stream) {
    const std::vector<std::string>& allowed = settings_.allowed_clients;
    if (std::find(allowed.begin(), allowed.end(), stream->peer_address()) == allowed.end()) {
      return Warn("Rejected connection from " + stream->peer_address());
    }
    const auto place = newcomers_.insert(newcomers_.end(), std::move(stream));
    (*place)->Handshake(tls_, kOpenTimeout, [this, place](const Error& error) { OnHandshake(place, error); });
  }

  void OnHandshake(Streams::iterator place, const Error& failure) {
    std::unique_ptr<tls::Stream> stream = std::move(*place);
    newcomers_.erase(place);
    if (failure) return Warn("TLS handshake with " + stream->peer_address() + " failed: " + failure.message());

    if (master_) OnMasterGone("replaced by " + stream->peer_address());
    master_ = std::move(stream);
    master_->Start([this](quorin::ByteView bytes) { channel().Receive(bytes); },
                   [this](const Error& error) { OnMasterGone(error.message()); });
    settings_.tracker.Mark(master_->peer_address(), true);
    Opened();
  }

  void OnMasterGone(const std::string& reason) {
    Disconnected(reason);
    DropMaster();
  }

  void DropMaster() {
    if (master_) settings_.tracker.Mark(std::exchange(master_, nullptr)->peer_address(), false);
  }

  void Warn(const std::string& text) const { logger().Log(dnp3::trace::kWarning, text); }

  ServerSettings settings_;
  TlsContext tls_;
  tls::Listener listener_;
  Streams newcomers_;
  std::unique_ptr<tls::Stream> master_;
};

}  // namespace

std::unique_ptr<Line> MakeClientLine(boost::asio::io_context& io, const dnp3::Logger& logger, tls::Target target,
                                     TlsContext tls) {
  return std::make_unique<ClientLine>(io, logger, std::move(target), std::move(tls));
}

std::unique_ptr<Line> MakeServerLine(boost::asio::io_context& io, const dnp3::Logger& logger, ServerSettings settings,
                                     TlsContext tls) {
  return std::make_unique<ServerLine>(io, logger, std::move(settings), std::move(tls));
}

}  // namespace quorinDNP3
