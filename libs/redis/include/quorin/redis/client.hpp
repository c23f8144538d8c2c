#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorin/lifetime.hpp"
#include "quorin/redis/command.hpp"
#include "quorin/redis/message.hpp"
#include "quorin/timer.hpp"

namespace quorin::redis {

inline constexpr const char* kLocalSocket = "/var/run/redis/redis.sock";

class Connection;

// A connection to Redis on the program's event loop; by default over TCP to 127.0.0.1:6379.
//
// A blocking call connects when it has to, waits on its own socket only and runs no other handler. It returns the
// reply to its own command, or throws: ReplyError when the server refuses it, ConnectionError when the connection
// cannot be made, is lost or stays silent for 10 s. A command that failed is never sent later. Once the server has
// stayed silent that long, it is taken as lost for the next 10 s: the calls of every client of the program then take
// what it has already sent but do not wait, so that no call waits after another in turn.
//
// A connection that is lost between calls throws ConnectionError out of the event loop. Subscriptions outlive it: the
// client tries once a second to connect again, and renews them.
//
// Redis takes no ordinary commands on a connection that has subscribed, so subscriptions need a client of their own.
class Client {
 public:
  using Callback = std::function<void(const std::string& channel, const std::string& message)>;

  class List {
   public:
    explicit List(Client& client) : client_(client) {}
    // Throws std::runtime_error when there is no such element.
    std::string Get(const std::string& key, int index);

   private:
    Client& client_;
  };

  class Key {
   public:
    explicit Key(Client& client) : client_(client) {}
    std::vector<std::string> Find(const std::string& pattern);

   private:
    Client& client_;
  };

  explicit Client(boost::asio::io_context& io, std::string name = "");
  virtual ~Client();

  // Connects unless connected. False, with the reason logged, when that fails.
  bool Start();

  // Why the last Start failed: the address that it tried and what it met there, for example
  // "/var/run/redis/redis.sock: connect: No such file or directory". Empty once a Start has succeeded.
  const std::string& failure() const { return failure_; }

  // Closes the connection and forgets the subscriptions. Messages not yet delivered are dropped.
  void Stop();

  bool connected() const { return connection_ != nullptr; }

  Message Exec(const Command& command);

  template <typename... Arguments>
  Message Exec(const std::string& name, const Arguments&... arguments) {
    return Exec(Command(name).AddArgs(arguments...));
  }

  // Sends the commands in one write and returns their replies. All of them run; the first refusal is thrown.
  std::vector<Message> Pipeline(const std::vector<Command>& commands);

  // Returns the number of subscribers that received the message.
  template <typename T>
  int Publish(const std::string& channel, const T& message) {
    return static_cast<int>(Exec("PUBLISH", channel, message).integer);
  }

  // The steps of Exec, for callers that want them apart.
  void Queue(Command command);
  void RunCommands();
  Message GetResponse();      // the oldest reply not yet taken
  Message GetLastResponse();  // the reply to the last command; older ones stay

  // Callbacks are posted to the event loop, in the order of the messages. The messages of one read run before what
  // their callbacks post, unless a callback throws or stops the loop: then the rest run behind it.
  void Subscribe(const std::string& channel, Callback callback);
  void PSubscribe(const std::string& pattern, Callback callback);
  void Unsubscribe(const std::string& channel);
  void PUnsubscribe(const std::string& pattern);
  // Both sorted.
  std::vector<std::string> Subscriptions() const;
  std::vector<std::string> Patterns() const;

  // Leaves every channel. Redis confirms only after the messages that it still holds for us, so on return the
  // callbacks of everything published before have been posted.
  void UnsubscribeAll();

  // Set these before the first call.
  bool use_unix_socket = false;
  std::string host = "127.0.0.1";  // or the path of the socket
  int port = 6379;

  List list{*this};
  Key key{*this};

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  using Table = std::unordered_map<std::string, std::vector<Callback>, NameHash, std::equal_to<>>;

  // One callback to call with one message. Each stays where it is while its callback runs, whatever that does.
  struct Delivery {
    Callback callback;
    std::uint64_t number = 0;
    std::string channel;
    std::string text;
  };
  using Slot = std::unique_ptr<Delivery>;
  // A call of Deliver that is under way, so that a callback may destroy the client.
  struct Frame {
    bool destroyed = false;
    Frame* outer = nullptr;
  };

  bool Open();
  bool Greet();
  void Failed(const std::string& cause);
  void Close();
  void EnsureConnected();
  // The queued commands, then the others.
  void Write(const std::vector<Command>& commands, std::span<const Command> more);
  ReplyParser::Reply Exchange(const Command& command);
  void WatchSocket();
  void ScheduleRetry();
  template <typename Step>
  void Guarded(const Step& step);

  void AddCallback(Table& table, const char* command, const std::string& name, Callback callback);
  void RemoveCallbacks(Table& table, const char* command, const std::string& name);
  void RenewSubscriptions();
  bool Dispatch(const PushMessage& message);
  void Hold(const std::vector<Callback>& callbacks, std::string_view channel, std::string_view text);
  void PostDeliveries();
  void PostDelivery(std::uint64_t bound);
  void Deliver(std::uint64_t bound);
  bool Waiting(std::uint64_t bound) const;

  boost::asio::io_context& io_;
  std::string name_;
  std::string failure_;
  std::unique_ptr<Connection> connection_;
  Timer retry_;
  std::vector<Command> commands_;
  // The encoding of what goes out, kept for its room.
  std::unique_ptr<char[]> output_;
  std::size_t output_capacity_ = 0;
  Table channels_;
  Table patterns_;
  // The messages taken and not yet delivered, as a ring: `waiting_` of them from deliveries_[first_delivery_] on.
  // Each read that took some posts one handler, which delivers those numbered below `bound`. The others' room is
  // kept: in slots of the ring that are free, and in `spares_`.
  std::vector<Slot> deliveries_;
  std::vector<Slot> spares_;
  std::size_t first_delivery_ = 0;
  std::size_t waiting_ = 0;
  std::uint64_t numbered_ = 0;
  std::uint64_t posted_ = 0;
  Frame* frames_ = nullptr;
  Lifetime lifetime_;
};

// The text of a failed start, with the failure of a client's Start after it in brackets.
std::string WithCause(std::string text, const std::string& failure);

// A client of the gateway's own server, over its unix socket.
class LocalClient : public Client {
 public:
  explicit LocalClient(boost::asio::io_context& io, std::string name = "") : Client(io, std::move(name)) {
    use_unix_socket = true;
    host = kLocalSocket;
  }
};

}  // namespace quorin::redis
