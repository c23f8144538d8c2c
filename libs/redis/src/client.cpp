#include "quorin/redis/client.hpp"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstring>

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

// The encoding of a long pipeline is not kept for the short ones.
constexpr std::size_t kKeptOutput = 64 * 1024;

// A ring of more deliveries than one read takes (16 KB of the shortest messages) is given back once they are made.
constexpr std::size_t kKeptDeliveries = 1024;

template <typename Table>
std::vector<std::string> Names(const Table& table) {
  std::vector<std::string> names;
  names.reserve(table.size());
  for (const auto& entry : table) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string WithCause(std::string text, const std::string& failure) {
  return failure.empty() ? text : text + " (" + failure + ")";
}

Client::Client(boost::asio::io_context& io, std::string name) : io_(io), name_(std::move(name)), retry_(io) {}

Client::~Client() {
  for (Frame* frame = frames_; frame != nullptr; frame = frame->outer) frame->destroyed = true;
  Close();
}

bool Client::Start() {
  if (connected()) return true;
  failure_.clear();
  if (!Open() || !Greet()) {
    Close();
    return false;
  }
  retry_.Cancel();
  WatchSocket();
  return true;
}

void Client::Failed(const std::string& cause) {
  failure_ = (use_unix_socket ? host : host + ":" + std::to_string(port)) + ": " + cause;
}

void Client::Stop() {
  Close();
  retry_.Cancel();
  commands_.clear();
  channels_.clear();
  patterns_.clear();
  deliveries_.clear();
  spares_.clear();
  first_delivery_ = waiting_ = 0;
  lifetime_.Reset();
}

bool Client::Open() {
  try {
    UniqueFd socket = use_unix_socket ? ConnectUnix(host) : ConnectTcp(host, port);
    if (!socket) {
      Failed(std::string("connect: ") + std::strerror(errno));
      return false;
    }
    connection_ = std::make_unique<Connection>(
        io_, std::move(socket), [this](const PushMessage& message) { return Dispatch(message); },
        [this] { PostDeliveries(); });
  } catch (const std::exception& error) {
    QLOG_ERROR(kPrefix) << error.what();
    Failed(error.what());
    return false;
  }
  QLOG_INFO(kPrefix) << (use_unix_socket ? "UNIX" : "TCP") << " connection started";
  return true;
}

bool Client::Greet() {
  try {
    if (const ReplyParser::Reply pong = Exchange(Command("PING", true)); pong.message.text != "PONG") {
      QLOG_INFO(kPrefix) << "Invalid ping response";
      // A server that wants a password says so here.
      Failed(pong.error ? "Invalid ping response: " + *pong.error : "Invalid ping response");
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
    Failed(error.what());
  } catch (const std::runtime_error& error) {
    QLOG_ERROR(kPrefix) << error.what();
    Failed(error.what());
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
template <typename Step>
void Client::Guarded(const Step& step) {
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

void Client::Write(const std::vector<Command>& commands, std::span<const Command> more) {
  // All in one write, encoded where it is sent from.
  const std::span<const Command> lists[] = {commands, more};
  std::size_t size = 0;
  for (const std::span<const Command> list : lists) {
    for (const Command& command : list) size += command.RespSize();
  }
  if (size > output_capacity_) {
    output_capacity_ = std::max(size, output_capacity_ * 2);
    output_ = std::make_unique_for_overwrite<char[]>(output_capacity_);
  }
  char* at = output_.get();
  const bool logged = log::LevelValid(log::kDebug);
  for (const std::span<const Command> list : lists) {
    for (const Command& command : list) {
      at = command.WriteResp(at);
      if (logged) QLOG_DEBUG(kPrefix) << kBlue << command.Print();
    }
  }
  connection_->Write({output_.get(), size}, commands.size() + more.size());
  if (output_capacity_ > kKeptOutput) {
    output_.reset();
    output_capacity_ = 0;
  }
}

ReplyParser::Reply Client::Exchange(const Command& command) {
  Write({}, {&command, 1});
  connection_->AwaitAllReplies();
  return connection_->TakeNewestReply();
}

void Client::Queue(Command command) { commands_.push_back(std::move(command)); }

void Client::RunCommands() {
  // Taken off the queue first: a command whose caller saw it fail must not leave on a later connection.
  const std::vector<Command> commands = std::exchange(commands_, {});
  EnsureConnected();
  Guarded([&] { Write(commands, {}); });
}

Message Client::GetResponse() {
  RunCommands();
  Guarded([this] { connection_->AwaitFirstReply(); });
  return Unwrap(connection_->TakeOldestReply());
}

Message Client::GetLastResponse() {
  RunCommands();
  Guarded([this] { connection_->AwaitAllReplies(); });
  return Unwrap(connection_->TakeNewestReply());
}

Message Client::Exec(const Command& command) {
  // As if queued and run: after the queue, but without being copied into it.
  const std::vector<Command> queued = std::exchange(commands_, {});
  EnsureConnected();
  Guarded([&] { Write(queued, {&command, 1}); });
  Guarded([this] { connection_->AwaitAllReplies(); });
  return Unwrap(connection_->TakeNewestReply());
}

std::vector<Message> Client::Pipeline(const std::vector<Command>& commands) {
  if (commands.empty()) return {};
  // Sent after the queue, as the queue is sent, but without being copied into it.
  const std::vector<Command> queued = std::exchange(commands_, {});
  EnsureConnected();
  Guarded([&] { Write(queued, commands); });
  Guarded([this] { connection_->AwaitAllReplies(); });

  const std::span<ReplyParser::Reply> replies = connection_->NewestReplies(commands.size());
  std::vector<Message> messages;
  messages.reserve(replies.size());
  std::optional<std::string> first_error;
  for (ReplyParser::Reply& reply : replies) {
    if (reply.error && !first_error) first_error = std::move(reply.error);
    messages.push_back(std::move(reply.message));
  }
  connection_->ForgetNewestReplies(replies.size());
  if (first_error) throw ReplyError(*first_error);
  return messages;
}

void Client::Subscribe(const std::string& channel, Callback callback) {
  QLOG_DEBUG(kPrefix) << "Added channel: " << channel;
  AddCallback(channels_, "SUBSCRIBE", channel, std::move(callback));
}

void Client::Subscribe(std::vector<std::pair<std::string, Callback>> subscriptions) {
  EnsureConnected();
  std::vector<Command> commands;
  for (auto& [channel, callback] : subscriptions) {
    QLOG_DEBUG(kPrefix) << "Added channel: " << channel;
    const auto [entry, added] = channels_.try_emplace(channel);
    entry->second.push_back(std::move(callback));
    if (added) commands.emplace_back("SUBSCRIBE").args.push_back(channel);
  }
  try {
    Pipeline(commands);
  } catch (const std::exception&) {
    for (const Command& command : commands) channels_.erase(command.args.front());
    if (channels_.empty() && patterns_.empty()) retry_.Cancel();
    throw;
  }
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
  for (const std::string& channel : Subscriptions()) Unwrap(Exchange(Command("SUBSCRIBE").AddArgs(channel)));
  for (const std::string& pattern : Patterns()) Unwrap(Exchange(Command("PSUBSCRIBE").AddArgs(pattern)));
}

bool Client::Dispatch(const PushMessage& message) {
  const Table& table = message.pattern ? patterns_ : channels_;
  if (table.empty()) return false;
  // A message of a channel that has just been left is taken, and dropped.
  if (const auto entry = table.find(message.pattern.value_or(message.channel)); entry != table.end()) {
    Hold(entry->second, message.channel, message.text);
  }
  return true;
}

// The callbacks are copied with the message, as they are now: one that is added or removed later does not change
// what the message is delivered to.
void Client::Hold(const std::vector<Callback>& callbacks, std::string_view channel, std::string_view text) {
  for (const Callback& callback : callbacks) {
    if (waiting_ == deliveries_.size()) {
      std::vector<Slot> larger(std::max<std::size_t>(16, deliveries_.size() * 2));
      for (std::size_t i = 0; i < waiting_; ++i) {
        larger[i] = std::move(deliveries_[(first_delivery_ + i) % deliveries_.size()]);
      }
      deliveries_.swap(larger);
      first_delivery_ = 0;
    }
    std::size_t index = first_delivery_ + waiting_;
    if (index >= deliveries_.size()) index -= deliveries_.size();
    Slot& slot = deliveries_[index];
    if (!slot && !spares_.empty()) {
      slot = std::move(spares_.back());
      spares_.pop_back();
    }
    if (!slot) slot = std::make_unique<Delivery>();
    slot->callback = callback;
    slot->number = numbered_++;
    // Into the room that the texts already have.
    slot->channel.clear();
    slot->channel.append(channel);
    slot->text.clear();
    slot->text.append(text);
    ++waiting_;
  }
}

// One handler for the messages of one read. Posted handlers run in the order of posting, so the messages keep their
// place among the other handlers as if each had been posted by itself.
void Client::PostDeliveries() {
  if (posted_ == numbered_) return;
  posted_ = numbered_;
  PostDelivery(posted_);
}

void Client::PostDelivery(std::uint64_t bound) {
  boost::asio::post(io_, lifetime_.Guard([this, bound] { Deliver(bound); }));
}

bool Client::Waiting(std::uint64_t bound) const { return waiting_ > 0 && deliveries_[first_delivery_]->number < bound; }

// Delivers the messages numbered below `bound` that are still waiting; a handler posted later, run from a callback
// of this one, takes the earlier ones first. A stopped loop or a callback that throws leaves the rest to the next
// run, in their order, but behind whatever the callbacks before them posted: the run is ending anyway.
void Client::Deliver(std::uint64_t bound) {
  Frame frame{.outer = frames_};
  frames_ = &frame;
  try {
    while (Waiting(bound)) {
      Slot delivery = std::move(deliveries_[first_delivery_]);
      if (++first_delivery_ == deliveries_.size()) first_delivery_ = 0;
      --waiting_;
      delivery->callback(delivery->channel, delivery->text);
      if (frame.destroyed) return;
      spares_.push_back(std::move(delivery));
      if (io_.stopped()) break;
    }
  } catch (...) {
    if (frame.destroyed) throw;
    frames_ = frame.outer;
    if (Waiting(bound)) PostDelivery(bound);
    throw;
  }
  frames_ = frame.outer;
  if (Waiting(bound)) {
    PostDelivery(bound);
  } else if (waiting_ == 0 && deliveries_.size() > kKeptDeliveries) {
    deliveries_.clear();
    deliveries_.shrink_to_fit();
    spares_.clear();
    spares_.shrink_to_fit();
    first_delivery_ = 0;
  }
}

std::string Client::List::Get(const std::string& key, int index) {
  Message element = client_.Exec("LINDEX", key, index);
  if (element.IsNil()) throw std::runtime_error("LINDEX index is out of range.");
  return std::move(element.text);
}

std::vector<std::string> Client::Key::Find(const std::string& pattern) {
  std::vector<std::string> keys;
  for (std::string cursor = FindStep("0", pattern, keys); cursor != "0";) cursor = FindStep(cursor, pattern, keys);
  // The classic algorithms: clang does not take libstdc++ 12's ranges::unique.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// With SCAN rather than KEYS, the server looks at a few buckets for each step and is never held up for long, however
// many keys it holds.
std::string Client::Key::FindStep(const std::string& cursor, const std::string& pattern,
                                  std::vector<std::string>& keys) {
  constexpr int kBucketsPerStep = 100;
  Message reply = client_.Exec("SCAN", cursor, "MATCH", pattern, "COUNT", kBucketsPerStep);
  if (reply.elements.size() != 2) throw ReplyError("Invalid SCAN reply");
  for (Message& element : reply.elements[1].elements) keys.push_back(std::move(element.text));
  return std::move(reply.elements[0].text);
}

}  // namespace quorin::redis
