/*
 * Takes commands by key, applies the select rules itself, and publishes accepted ones on that key.
 * ProcessRequest posts the work to the event loop, where EmulateCommand picks one of three paths;
 * each edits the same answer, which then goes to the registered handler. A select is not
 * published: it sets a deadline and a value that a later execute must meet. No timer runs, so a
 * lapsed window shows only when the next execute is refused.
 */
#include "quorin/command_slave_interface.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "command_exchange.hpp"
#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin {

void CommandSlaveInterface::RegisterCommand(const std::string& topic, const std::string& key, Handler handler,
                                            int select_ms) {
  // Replaces an earlier entry for the key together with its window. Requests already posted still
  // hold the old one.
  commands_[key] =
      std::make_shared<CommandConfiguration>(CommandConfiguration{topic, key, std::move(handler), select_ms});
}

void CommandSlaveInterface::Stop() {
  listener_.Stop();
  lifetime_.Reset();
}

void CommandSlaveInterface::ProcessRequest(const std::string& key, const RedisRecord& record) {
  const auto command = commands_.find(key);
  if (command == commands_.end()) {
    QLOG_DEBUG(kCommandPrefix) << "Command not configured";
    return;
  }
  // The record is copied into a request and the configuration is shared, so both last until the
  // posted work runs.
  boost::asio::post(io_, lifetime_.Guard([this, config = command->second, request = CommandRequest(key, record)] {
    EmulateCommand(config, request);
  }));
}

void CommandSlaveInterface::Publish(const std::string& key, const RedisRecord& record) {
  listener_.publisher().Publish(key, record.Str());
}

int CommandSlaveInterface::Select(const std::shared_ptr<CommandConfiguration>& config) {
  // Each select moves the deadline, even while a window is open: with 5000 ms, selects at 0 and
  // 4000 ms leave it open until 9000 ms.
  config->window_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(config->select_ms);
  return 0;
}

void CommandSlaveInterface::EmulateCommand(const std::shared_ptr<CommandConfiguration>& command,
                                           const CommandRequest& request) {
  // A request dropped here does not reach the handler either.
  if (!IsCommand(request)) return;
  CommandConfiguration& config = *command;
  // Starts as a copy of the request under the answer topic, so what the paths leave untouched is
  // what the requester sent.
  CommandResponse answer(config.topic, request);
  if (config.select_ms == 0) {
    Forward(config, answer);
  } else if (request.Exists(RedisRecord::Flag::se)) {
    HandleSelect(command, answer);
  } else {
    Execute(config, answer);
  }
  // Comes after the path has finished, so the handler gets the final `cot`, `cotn` and status.
  boost::asio::post(io_, lifetime_.Guard([handler = config.handler, answer] { handler(answer); }));
}

void CommandSlaveInterface::Forward(const CommandConfiguration& config, CommandResponse& answer) {
  // Without a select time there is no window to open, so a select is refused and not published.
  if (answer.Exists(RedisRecord::Flag::se)) return answer.Set("cotn");
  // Named by the topic it goes out on: the other is where its answers come back.
  QLOG_INFO(kCommandPrefix) << " < Command: " << config.key << " -> " << answer.Str();
  QLOG_INFO(kCommandPrefix) << " > ACK: " << config.topic << " -> " << answer.Str();
  Publish(config.key, answer);
}

void CommandSlaveInterface::HandleSelect(const std::shared_ptr<CommandConfiguration>& command,
                                         CommandResponse& answer) {
  CommandConfiguration& config = *command;
  QLOG_INFO(kCommandPrefix) << " < Command select: " << config.topic << " -> " << answer.Str();
  answer.Set("cot", cot::kConfirmation);
  QLOG_INFO(kCommandPrefix) << " > ACK: " << config.topic << " -> " << answer.Str();
  Select(command);
  // A repeated select also replaces the value, so the latest one is what an execute has to match.
  config.selected_value = answer.value;
  QLOG_INFO(kCommandPrefix) << "Selected for " << config.select_ms << "ms";
  QLOG_INFO(kCommandPrefix) << " > Command select positive ACT_CON:" << config.key << " -> " << answer.Str();
}

void CommandSlaveInterface::Execute(CommandConfiguration& config, CommandResponse& answer) {
  QLOG_INFO(kCommandPrefix) << " < Command execute: " << answer.Str();
  // Both the deadline and the exact value must fit. A wrong value is refused but leaves the window
  // open for another try.
  if (std::chrono::steady_clock::now() < config.window_end && answer.value == config.selected_value) {
    // The zero time point counts as past, so a second execute needs a new select.
    config.window_end = {};
    // Published with the request's own `cot`, since this path does not change it.
    Publish(config.key, answer);
    QLOG_INFO(kCommandPrefix) << " > ACK: " << config.topic << " -> " << answer.Str();
  } else {
    answer.Set("cotn");
    answer.status = CommandMessage::kRefused;
    QLOG_INFO(kCommandPrefix) << " > NACK (select required): " << config.topic << " -> " << answer.Str();
  }
}

}  // namespace quorin
