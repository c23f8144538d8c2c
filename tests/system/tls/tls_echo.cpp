// tls-echo server|HOST [CA CERTIFICATE KEY DEPTH [PINNED...]]: sends back what it gets, on port 7000.
#include <boost/asio/io_context.hpp>
#include <iostream>
#include <list>

#include "quorin/tls/listener.hpp"

using namespace quorin::tls;
using namespace std::chrono_literals;

namespace {

Stream::Done EchoWhenOpen(Stream& stream) {
  return [&stream](const auto& failure) {
    if (failure) {
      std::cout << "failed: " << failure.message() << std::endl;
      return;
    }
    std::cout << "open: " << stream.peer_address() << std::endl;
    stream.Start([&stream](quorin::ByteView bytes) { stream.Write(bytes); },
                 [](const auto& error) { std::cout << "closed: " << error.message() << std::endl; });
  };
}

}  // namespace

int main(int argc, char** argv) try {
  const std::vector<std::string> words(argv + 1, argv + argc);
  const bool server = words.at(0) == "server";
  std::optional<Context> context;
  if (words.size() > 1) {
    Settings settings{words.at(1), words.at(2), words.at(3), std::stoi(words.at(4))};
    if (words.size() > 5) settings.pinned_certificate_files.emplace(words.begin() + 5, words.end());
    context.emplace(server ? Role::kServer : Role::kClient, settings);
  }

  boost::asio::io_context io;
  std::list<std::unique_ptr<Stream>> streams;
  Listener listener(io);
  if (server) {
    const auto error = listener.Listen("127.0.0.1", 7000, [&](std::unique_ptr<Stream> accepted) {
      Stream& stream = *streams.emplace_back(std::move(accepted));
      stream.Handshake(context, 3s, EchoWhenOpen(stream));
    });
    if (error) return 2;
  } else {
    Stream& stream = *streams.emplace_back(std::make_unique<Stream>(io));
    stream.Connect({words[0], 7000, "127.0.0.2"}, context, 3s, EchoWhenOpen(stream));
  }
  io.run();
} catch (const ContextError& error) {
  std::cout << error.file() << ": " << error.what() << std::endl;
  return 1;
}
