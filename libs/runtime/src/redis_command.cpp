/*
 * Turns publish and subscribe messaging into request and answer. CallAsync files a waiting call
 * under the request's result channel, makes sure that channel is subscribed and then publishes the
 * request. An incoming message or an expired timer ends in Finish, which posts the callback to the
 * event loop and drops the call. Call waits for its answer by running that same loop.
 */
#include "quorin/redis_command.hpp"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "command_exchange.hpp"

namespace quorin {

constexpr std::chrono::seconds kAnswerTimeout(3);

struct RedisCommand::WaitingCall {
  WaitingCall(boost::asio::io_context& io, Callback on_answer)
      : timer(io, kAnswerTimeout), callback(std::move(on_answer)) {}

  boost::asio::steady_timer timer;
  Callback callback;
};

void RedisCommand::Stop() {
  publisher_.Stop();
  subscriber_.Stop();
}

void RedisCommand::CallAsync(const CommandRequest& request, Callback callback) {
  const std::string channel = request.ResultTopic();
  const auto& call = waiting_[channel].emplace_back(std::make_shared<WaitingCall>(io_, std::move(callback)));
  // The timer lives inside the call, so a shared pointer here would keep both alive until the
  // expiry.
  call->timer.async_wait(lifetime_.Guard([this, channel, weak = std::weak_ptr(call)](const boost::system::error_code&) {
    TimeoutResponse(channel, weak);
  }));

  // No request may leave while its answer could not be heard.
  if (!subscriber_.Start()) throw redis::ConnectionError("Failed to open redis socket");
  const std::vector<std::string> subscribed = subscriber_.Subscriptions();
  if (!std::binary_search(subscribed.begin(), subscribed.end(), channel)) {
    subscriber_.Subscribe(channel,
                          [this](const std::string& from, const std::string& text) { ProcessResponse(from, text); });
  }
  publisher_.Publish(request.topic + "/rout", request.Str());
}

CommandResponse RedisCommand::Call(const CommandRequest& request) {
  // Shared, because another handler's exception can end this wait before the callback has run.
  const auto answer = std::make_shared<std::optional<CommandResponse>>();
  CallAsync(request, [answer](CommandResponse response) { *answer = std::move(response); });
  // Runs whatever handler is due next, so other callbacks can run inside this wait. Without an
  // answer it ends in a kTimedOut response; a stopped loop throws instead.
  while (!answer->has_value()) {
    if (io_.run_one() == 0) throw boost::system::system_error(boost::asio::error::operation_aborted);
  }
  return **answer;
}

void RedisCommand::ProcessResponse(const std::string& channel, const std::string& text) {
  const auto& calls = waiting_[channel];
  // The oldest call is served first: with A and B waiting on one channel, the first message
  // completes A. The pointer is copied because Finish erases the element that calls.front() refers
  // to.
  if (!calls.empty()) Finish(std::shared_ptr(calls.front()), ParseMessage<CommandResponse>(channel, text));
}

void RedisCommand::TimeoutResponse(const boost::system::error_code& error, const CommandRequest& request) {
  if (error) return;
  const std::string channel = request.ResultTopic();
  const auto& calls = waiting_[channel];
  if (!calls.empty()) Finish(std::shared_ptr(calls.front()), CommandResponse(channel, {}, CommandMessage::kTimedOut));
}

// A call that has been answered is gone, so an expiry that was already queued then finds nothing to fail.
void RedisCommand::TimeoutResponse(const std::string& channel, const std::weak_ptr<WaitingCall>& call) {
  if (const auto waiting = call.lock()) Finish(waiting, CommandResponse(channel, {}, CommandMessage::kTimedOut));
}

void RedisCommand::Finish(const std::shared_ptr<WaitingCall>& call, const CommandResponse& response) {
  // Posted rather than called, so a callback that starts another call cannot change waiting_
  // before the erase below.
  boost::asio::post(io_, lifetime_.Guard([callback = std::move(call->callback), response] { callback(response); }));
  std::erase(waiting_[response.ResultTopic()], call);
}

}  // namespace quorin
