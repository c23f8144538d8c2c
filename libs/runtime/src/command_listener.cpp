/*
 * Turns the texts that arrive on subscribed channels into requests, hands them to handlers through
 * the event loop, and publishes responses on their result topics. The listener passes on
 * unparsable texts too, marked by their status, so a handler has to call IsCommand before it acts
 * on a request.
 */
#include "quorin/command_listener.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "command_exchange.hpp"
#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin {
namespace {

// "pump/rin" and "pump/rout" both give "pump"; a channel with neither suffix is its own topic.
std::string TopicOf(const std::string& channel) {
  for (const std::string_view suffix : {"/rin", "/rout"}) {
    if (channel.ends_with(suffix)) return channel.substr(0, channel.size() - suffix.size());
  }
  return channel;
}

}  // namespace

CommandMessage::CommandMessage(const std::string& channel, RedisRecord record, int message_status)
    : RedisRecord(std::move(record)), status(message_status), topic(TopicOf(channel)) {}

bool IsCommand(const CommandRequest& request) {
  // Has to precede the look at the cause: an unparsable message carries an empty record, whose
  // absent `cot` would read as 0 and pass as a command.
  if (request.status != CommandMessage::kOk) {
    QLOG_WARN(kCommandPrefix) << "unknown request: " << request.status;
    return false;
  }
  const std::optional<int> cause = ReadCot(request);
  if (!cause) {
    QLOG_WARN(kCommandPrefix) << "Ignoring a command with an invalid cot: " << request.topic << " -> " << request.Str();
    return false;
  }
  // Causes 20 to 36 are dropped. An absent `cot` reads as 0 and passes.
  return *cause < cot::kInterrogated || *cause > cot::kLastInterrogatedGroup;
}

void CommandListener::Stop() {
  publisher_.Stop();
  subscriber_.Stop();
  lifetime_.Reset();
}

void CommandListener::AddListener(const std::string& channel, Handler handler) {
  subscriber_.Subscribe(channel,
                        [this, handler = std::move(handler)](const std::string& from, const std::string& text) {
                          ProcessRequest(from, text, handler);
                        });
}

void CommandListener::ProcessRequest(const std::string& channel, const std::string& text, Handler handler) {
  auto request = ParseMessage<CommandRequest>(channel, text);
  // Posted, so the handler does not run inside the subscriber's callback. The closure owns the
  // handler and the request.
  boost::asio::post(
      io_, lifetime_.Guard([handler = std::move(handler), request = std::move(request)] { handler(request); }));
}

void CommandListener::Send(const CommandResponse& response) {
  publisher_.Publish(response.ResultTopic(), response.Str());
}

}  // namespace quorin
