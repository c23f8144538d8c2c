#include "quorin/redis/client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "connection.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace quorin::redis {
namespace {

using namespace log::colour;

constexpr const char* kPrefix = "REDIS";
constexpr std::chrono::seconds kRetryPeriod(1);

Message Unwrap(ReplyParser::Reply reply) {
  if (reply.error) throw ReplyError(*reply.error);
  return std::move(reply.message);
}

ReplyParser::Reply TakeReply(std::deque<ReplyParser::Reply>& replies, bool newest) {
  if (replies.empty()) throw std::runtime_error("No redis command is waiting for a reply");
  ReplyParser::Reply reply = std::move(newest ? replies.back() : replies.front());
  newest ? replies.pop_back() : replies.pop_front();
  return reply;
}

template <typename Table>
std::vector<std::string> Names(const Table& table) {
  std::vector<std::string> names;
  names.reserve(table.size());
  for (const auto& entry : table) names.push_back(entry.first);
  return names;
}

}  // namespace

Client::Client(boost::asio::io_context& io, std::string name) : io_(io), name_(std::move(name)), retry_(io) {}

Client::~Client() { Close(); }

bool Client::Start() {
  if (connected()) return true;
  if (!Open() || !Greet()) {
    Close();
    return false;
  }
  retry_.Cancel();
  WatchSocket();
  return true;
}

void Client::Stop() {
  Close();
  retry_.Cancel();
  commands_.clear();
  channels_.clear();
  patterns_.clear();
  lifetime_.Reset();
}

bool Client::Open() {
  try {
    UniqueFd socket = use_unix_socket ? ConnectUnix(host) : ConnectTcp(host, port);
    if (!socket) return false;
    connection_ =
        std::make_unique<Connection>(io_, std::move(socket), [this](Message& message) { return Dispatch(message); });
  } catch (const std::exception& error) {
    QLOG_ERROR(kPrefix) << error.what();
    return false;
  }
  QLOG_INFO(kPrefix) << (use_unix_socket ? "UNIX" : "TCP") << " connection started";
  return true;
}

bool Client::Greet() {
  try {
    if (Exchange(Command("PING", true)).message.text != "PONG") {
      QLOG_INFO(kPrefix) << "Invalid ping response";
      return false;
    }
    if (!name_.empty()) {
      // Names are made from configured aliases, and Redis refuses one with a blank.
      if (const auto refusal = Exchange(Command("CLIENT").AddArgs("SETNAME", name_)).error) {
        QLOG_WARN(kPrefix) << "Client name \"" << name_ << "\" was refused: " << *refusal;
      }
    }
    RenewSubscriptions();
    return true;
  } catch (const Timeout& error) {
    QLOG_INFO(kPrefix) << error.what();
  } catch (const std::runtime_error& error) {
    QLOG_ERROR(kPrefix) << error.what();
  }
  return false;
}

void Client::Close() {
  if (!connected()) return;
  connection_.reset();
  QLOG_INFO(kPrefix) << (use_unix_socket ? "UNIX" : "TCP") << " connection stopped";
}

void Client::EnsureConnected() {
  if (!Start()) throw ConnectionError("Failed to open redis socket");
}

// Runs a step on the open connection, and gives the connection up when the step fails.
void Client::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const ConnectionError& error) {
    QLOG_ERROR(kPrefix) << error.what();
    Close();
    commands_.clear();
    ScheduleRetry();
    throw;
  }
}

void Client::WatchSocket() {
  connection_->OnReadable([this] {
    Guarded([this] { connection_->Read(); });
    WatchSocket();
  });
}

void Client::ScheduleRetry() {
  if (channels_.empty() && patterns_.empty()) return;
  retry_.Start(kRetryPeriod, [this] {
    if (!Start()) ScheduleRetry();
  });
}

void Client::Write(const std::vector<Command>& commands, const std::vector<Command>& more) {
  std::string bytes;
  for (const std::vector<Command>* list : {&commands, &more}) {
    for (const Command& command : *list) {
      command.AppendResp(bytes);
      QLOG_DEBUG(kPrefix) << kBlue << command.Print();
    }
  }
  connection_->Write(bytes, commands.size() + more.size());
}

ReplyParser::Reply Client::Exchange(const Command& command) {
  Write({command});
  connection_->AwaitAllReplies();
  return TakeReply(connection_->replies(), /*newest=*/true);
}

void Client::Queue(Command command) { commands_.push_back(std::move(command)); }

void Client::RunCommands() {
  // Taken off the queue first: a command whose caller saw it fail must not leave on a later connection.
  const std::vector<Command> commands = std::exchange(commands_, {});
  EnsureConnected();
  Guarded([&] { Write(commands); });
}

Message Client::GetResponse() {
  RunCommands();
  Guarded([this] { connection_->AwaitFirstReply(); });
  return Unwrap(TakeReply(connection_->replies(), /*newest=*/false));
}

Message Client::GetLastResponse() {
  RunCommands();
  Guarded([this] { connection_->AwaitAllReplies(); });
  return Unwrap(TakeReply(connection_->replies(), /*newest=*/true));
}

Message Client::Exec(const Command& command) {
  Queue(command);
  return GetLastResponse();
}

std::vector<Message> Client::Pipeline(const std::vector<Command>& commands) {
  if (commands.empty()) return {};
  // Sent after the queue, as the queue is sent, but without being copied into it.
  const std::vector<Command> queued = std::exchange(commands_, {});
  EnsureConnected();
  Guarded([&] { Write(queued, commands); });
  Guarded([this] { connection_->AwaitAllReplies(); });

  std::vector<Message> messages(commands.size());
  std::optional<std::string> first_error;
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    ReplyParser::Reply reply = TakeReply(connection_->replies(), /*newest=*/true);
    if (reply.error) first_error = reply.error;
    *message = std::move(reply.message);
  }
  if (first_error) throw ReplyError(*first_error);
  return messages;
}

void Client::Subscribe(const std::string& channel, Callback callback) {
  QLOG_DEBUG(kPrefix) << "Added channel: " << channel;
  AddCallback(channels_, "SUBSCRIBE", channel, std::move(callback));
}

void Client::PSubscribe(const std::string& pattern, Callback callback) {
  QLOG_DEBUG(kPrefix) << "Added pattern: " << pattern;
  AddCallback(patterns_, "PSUBSCRIBE", pattern, std::move(callback));
}

void Client::Unsubscribe(const std::string& channel) {
  QLOG_DEBUG(kPrefix) << "Removed channel: " << channel;
  RemoveCallbacks(channels_, "UNSUBSCRIBE", channel);
}

void Client::UnsubscribeAll() {
  for (const std::string& channel : Subscriptions()) {
    if (connected()) Unsubscribe(channel);
  }
}

void Client::PUnsubscribe(const std::string& pattern) {
  QLOG_DEBUG(kPrefix) << "Removed pattern: " << pattern;
  RemoveCallbacks(patterns_, "PUNSUBSCRIBE", pattern);
}

std::vector<std::string> Client::Subscriptions() const { return Names(channels_); }
std::vector<std::string> Client::Patterns() const { return Names(patterns_); }

void Client::AddCallback(Table& table, const char* command, const std::string& name, Callback callback) {
  if (const auto known = table.find(name); known != table.end()) return known->second.push_back(std::move(callback));

  // The first message can arrive in the same read as the confirmation, so the callback has to be there before.
  EnsureConnected();
  table[name].push_back(std::move(callback));
  try {
    Exec(command, name);
  } catch (const std::exception&) {
    table.erase(name);
    if (channels_.empty() && patterns_.empty()) retry_.Cancel();
    throw;
  }
}

void Client::RemoveCallbacks(Table& table, const char* command, const std::string& name) {
  // Until the confirmation, messages of the channel may still come and must be known for what they are.
  const auto forget = [&] {
    table.erase(name);
    if (channels_.empty() && patterns_.empty()) retry_.Cancel();
  };
  try {
    Exec(command, name);
  } catch (const std::exception&) {
    forget();
    throw;
  }
  forget();
}

void Client::RenewSubscriptions() {
  for (const auto& entry : channels_) Unwrap(Exchange(Command("SUBSCRIBE").AddArgs(entry.first)));
  for (const auto& entry : patterns_) Unwrap(Exchange(Command("PSUBSCRIBE").AddArgs(entry.first)));
}

bool Client::Dispatch(Message& message) {
  std::vector<Message>& fields = message.elements;
  if (!channels_.empty() && fields.size() == 3 && fields[0].text == "message") {
    Post(channels_, fields[1].text, fields[1].text, std::move(fields[2].text));
    return true;
  }
  if (!patterns_.empty() && fields.size() == 4 && fields[0].text == "pmessage") {
    Post(patterns_, fields[1].text, std::move(fields[2].text), std::move(fields[3].text));
    return true;
  }
  return false;
}

void Client::Post(const Table& table, const std::string& name, std::string channel, std::string text) {
  const auto entry = table.find(name);
  if (entry == table.end()) return;
  const std::vector<Callback>& callbacks = entry->second;
  for (std::size_t i = 0; i < callbacks.size(); ++i) {
    const bool last = i + 1 == callbacks.size();
    boost::asio::post(io_, lifetime_.Guard([callback = callbacks[i], channel = last ? std::move(channel) : channel,
                                            text = last ? std::move(text) : text] { callback(channel, text); }));
  }
}

std::string Client::List::Get(const std::string& key, int index) {
  Message element = client_.Exec("LINDEX", key, index);
  if (element.IsNil()) throw std::runtime_error("LINDEX index is out of range.");
  return std::move(element.text);
}

std::vector<std::string> Client::Key::Find(const std::string& pattern) {
  std::vector<std::string> keys;
  for (Message& element : client_.Exec("KEYS", pattern).elements) keys.push_back(std::move(element.text));
  return keys;
}

}  // namespace quorin::redis
