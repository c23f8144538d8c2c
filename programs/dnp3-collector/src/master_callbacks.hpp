#pragma once

#include "master_config.hpp"
#include "quorin/command_master_interface.hpp"
#include "quorin/record_cache.hpp"

namespace quorinDNP3 {

// A master's Redis side: values and status go out, commands come in.
class MasterCallbacks {
 public:
  MasterCallbacks(boost::asio::io_context& io, const MasterConfig& config, dnp3::Master& master);

  // False, with the reason logged, when Redis cannot be reached.
  bool Start();
  void Stop();

  void SignalChange(const dnp3::Reading& reading);
  void SetAllStatusSigsToNT();
  void DeviceStatusPush(DeviceStatus::ValueType value);

 private:
  void Store(const Signal& point, const quorin::RedisRecord& record);
  void CommandCallback(const Signal& point, const quorin::RedisRecord& record);
  void AcknowledgeCommand(const Signal& point, const quorin::RedisRecord& record, const dnp3::CommandResult& result);
  void Answer(const Signal& point, quorin::RedisRecord record, int cot);
  void Refuse(const Signal& point, quorin::RedisRecord record);

  const MasterConfig& config_;
  dnp3::Master& master_;
  quorin::redis::LocalClient redis_;
  quorin::RecordCache cache_;
  quorin::CommandMasterInterface commands_;
  std::string text_;  // of the record being stored, kept for its room
};

}  // namespace quorinDNP3
