// Uses the libraries on behalf of test_libraries.py, which plays the other side.
#include <boost/asio/io_context.hpp>
#include <iostream>

#include "quorin/http_client.hpp"
#include "quorin/log/log.hpp"
#include "quorin/redis/client.hpp"

namespace quorin {
namespace {

int Log() {
  log::Init(log::kInfo, log::kWarning, "probe", log::Syslog::GetLocalFacility(3));
  log::set_syslog_level(-1);
  // Blocks first and then lets "ON" back in, so the loop below tries each level with an allowed
  // and with a blocked prefix.
  log::BlockPrefixes();
  log::AllowPrefix("ON");
  for (const char* prefix : {"ON", "OFF"}) {
    for (const int level : {log::kDevel, log::kNowhere, log::kCritical, log::kInfo, log::kDebug}) {
      QLOG(level, prefix) << log::GetLevelStr(level);
    }
  }
  log::Syslog::set_title(std::string(100, 'x'));
  // From here on this thread is blocked as well. The next warning is logged in that state, before
  // AllowPid admits the thread under the name "main".
  log::BlockPids();
  QLOG_WARN("ON") << "blocked thread";
  log::AllowPid(log::CurrentThreadId(), "main");
  log::LogEntry(log::kWarning, "ON", "\033[1m").stream() << log::GetHexStr(std::string("\x01\xAB"));
  return 0;
}

int Http(const std::string& url, const std::string& post) {
  HttpClient client(url, 1500);
  std::string body;
  // An empty post text selects GET. A failed request still ends with exit code 0, as the outcome
  // is in the printed line.
  const bool ok = post.empty() ? client.Get(&body) : client.Post(post, &body, "text/plain");
  std::cerr << ok << " " << client.status_code() << " " << body;
  return 0;
}

int Redis() {
  log::set_output_level(log::kInfo);
  boost::asio::io_context io;
  redis::Client client(io);
  if (!client.Start()) return 1;
  client.Subscribe("c", [](const auto&, const auto& text) { std::cerr << "message " << text << "\n"; });
  for (int call = 0; call < 3; ++call) {
    try {
      const std::size_t size = client.Exec("GET", call).text.size();
      std::cerr << "reply " << size << "\n";
    } catch (const std::runtime_error& error) {
      std::cerr << "error " << error.what() << "\n";
    }
    // Runs what is ready without waiting, so messages that came in during the blocking call are
    // delivered between two calls.
    io.poll();
  }
  // Exit code 1 means that the client never started, 2 that it has no connection at the end.
  return client.connected() ? 0 : 2;
}

// Listens through a Redis restart, as a daemon whose loop catches the lost connection would.
int Outage() {
  log::set_output_level(log::kNowhere);
  boost::asio::io_context io;
  redis::LocalClient listener(io), publisher(io);
  // endl flushes each line, so a program reading from a pipe sees it when it happens.
  const auto say = [](const std::string& text) { std::cout << text << std::endl; };
  listener.Subscribe("c", [&](const auto&, const std::string& text) {
    say("message " + text);
    if (text == "go") say("published " + std::to_string(publisher.Publish("d", std::string("after"))));
  });
  // Done before "ready", so the publisher has already been in use when the restart comes.
  publisher.Publish("d", std::string("before"));
  say("ready");
  while (true) {
    try {
      io.run();
      return 0;
    } catch (const redis::ConnectionError& error) {
      say(std::string("lost: ") + error.what());
      try {
        publisher.Publish("d", std::string("during"));
      } catch (const redis::ConnectionError& refusal) {
        // Caught here, as the refusal must not end the loop that waits for the listener to come
        // back.
        say(std::string("publish failed: ") + refusal.what());
      }
      // A loop left in the stopped state would make the next run() return at once and end the
      // program.
      io.restart();
    }
  }
}

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) {
  // A missing argument makes at() throw. Any first word other than the three below runs the Redis
  // part.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.at(0) == "log") return quorin::Log();
  if (arguments.at(0) == "http") return quorin::Http(arguments.at(1), arguments.at(2));
  if (arguments.at(0) == "outage") return quorin::Outage();
  return quorin::Redis();
}
