#include "data_miner.hpp"

#include <boost/asio/io_context.hpp>

#include "log_prefixes.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/record_conventions.hpp"

namespace modbusPublisher {

DataMiner::DataMiner(boost::asio::io_context& io, const DeviceConfig& config)
    : config_(config),
      client_(io, "modbus-publisher"),
      cache_(client_),
      subscriber_(io, "modbus-publisher-sub"),
      map_(config.signals, [this](const std::string& topic, double value) { return Publish(topic, value); }),
      retry_(io) {}

void DataMiner::Start() {
  if (!client_.Start()) {
    QLOG_ERROR(kMinerPrefix) << quorin::redis::WithCause("Could not start redis client", client_.failure());
    return AwaitRedis();
  }
  if (!subscriber_.Start()) {
    QLOG_ERROR(kMinerPrefix) << quorin::redis::WithCause("Could not start signal subscriber", subscriber_.failure());
    return AwaitRedis();
  }
  FollowAll();
}

void DataMiner::AwaitRedis() {
  retry_.Until([this] { return client_.Start() && subscriber_.Start(); }, [this] { FollowAll(); });
}

void DataMiner::FollowAll() {
  for (const auto& [key, signal] : config_.signals) {
    if (!signal.input_topic.empty()) Follow(signal);
  }
  DeviceStatusPush(StatusType::DEVICE_RUNNING, Status::kGood, config_.alias);
  DeviceStatusPush(StatusType::COMMUNICATION_STATUS, communication_, config_.alias);
  QLOG_DEBUG(kMinerPrefix) << "Data Miner started";
}

void DataMiner::Stop() {
  retry_.Cancel();
  DeviceStatusPush(StatusType::DEVICE_RUNNING, Status::kBad, config_.alias);
  client_.Stop();
  subscriber_.Stop();
  QLOG_DEBUG(kMinerPrefix) << "Data Miner stopped";
}

// The channel before the list: collectors publish changes only, so one that fell in between would never be made up.
void DataMiner::Follow(const Signal& signal) {
  subscriber_.Subscribe(signal.input_topic, [this, &signal](const std::string&, const std::string& text) {
    map_.SignalChangeCallback(text, signal);
  });
  quorin::RedisRecord newest;
  try {
    // A cache of its own, so that no copy of every signal's first record is kept for the daemon's life.
    newest = quorin::RecordCache(client_).Get(signal.input_topic, true);
  } catch (const quorin::redis::ConnectionError&) {
    throw;
  } catch (const std::exception& error) {
    QLOG_WARN(kMinerPrefix) << "No record in " << signal.input_topic << ": " << error.what();
  }
  map_.SignalChangeCallback(newest.Str(), signal);
}

bool DataMiner::Publish(const std::string& topic, double value) {
  if (!Store(topic, {value, quorin::NowMs()})) return false;
  QLOG_DEBUG(kMinerPrefix) << quorin::log::colour::kGreen << "Data Writen: " << value;
  return true;
}

void DataMiner::DeviceStatusPush(StatusType type, Status status, const std::string& device) {
  if (type == StatusType::COMMUNICATION_STATUS) communication_ = status;
  const auto topic = config_.status_topics.find(type);
  if (topic == config_.status_topics.end()) return;
  quorin::RedisRecord record{static_cast<double>(status), quorin::NowMs()};
  record.SetType(quorin::RedisRecord::Type::DP);
  QLOG_DEBUG(kMinerPrefix) << (status == Status::kGood ? quorin::log::colour::kGreen : quorin::log::colour::kRed)
                           << "[STATUS-SIGNAL] " << quorin::log::colour::kReset << "Device: " << device << " "
                           << (type == StatusType::DEVICE_RUNNING ? "DEVICE_START" : "COMMUNICATION_STATUS") << ": "
                           << record.value << " Time:  (" << record.timestamp << ")";
  Store(topic->second, record);
}

bool DataMiner::Store(const std::string& topic, const quorin::RedisRecord& record) {
  try {
    cache_.Set(topic, record, 1, true);
    return true;
  } catch (const std::runtime_error& error) {
    QLOG_ERROR(kMinerPrefix) << "Could not publish " << topic << ": " << error.what();
    return false;
  }
}

}  // namespace modbusPublisher
