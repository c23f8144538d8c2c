#pragma once

#include "link_layer.hpp"
#include "master_jobs.hpp"
#include "quorin/command_master_interface.hpp"
#include "quorin/connections_tracker.hpp"
#include "station_config.hpp"

namespace ModbusCollector {

// One slave, as the collector sees it. It runs the job that the link's scheduler hands it, one request and its
// answer, and judges from the answers whether the slave is there.
class MasterStation : public MasterApplicationIf, public Modbus::AppLayerIf, public MasterJobHandlerIf {
 public:
  // Joins the link, which must outlive it. Throws for a faulty job or tag, and for an id that the link has already.
  MasterStation(boost::asio::io_context& io, const MasterStationConfig& config, Modbus::LinkLayer& link);
  ~MasterStation() override { link_.RemoveStation(id_); }

  // Throws std::runtime_error when Redis or the link cannot be had.
  void Start();
  // Throws when the last records cannot be written.
  void Stop(bool write_last_records = true);

  // The first step of a stop: takes no more commands, and ends each pulse under way with its off write. The event loop
  // has to run for them to leave, for as long as OffWritesWait() says and at most StopBound().
  void EndPulses();
  bool OffWritesWait() const { return online_ && jobs_.HasOffWrites(); }
  Modbus::Milliseconds StopBound() const;

 private:
  const std::string& Name() const override { return alias_; }
  bool IsOnline() const override { return online_; }
  void ReEvaluateJobs() override { scheduler_.Evaluate(); }
  std::uint64_t HighPriorityRequest() override { return scheduler_.PriorityRequest(); }
  bool WriteJob(MasterJobIf& job) override;

  void OnLinkUp() override;
  void OnLinkDown() override;
  void OnReceive(const Modbus::ModbusFrame& frame) override;

  bool RunJob(MasterJobIf& job) override;

  void OnResponseTimeout();
  void CompleteActiveJob(JobCompletion completion);
  void GoOffline(bool for_good);
  void CountSuccess();
  void CountFailure();

  std::uint8_t id_;
  std::string alias_;
  Modbus::Milliseconds timeout_;
  unsigned retry_count_;

  Modbus::LinkLayer& link_;
  MasterSchedulerBackend& scheduler_;
  Modbus::TimerRef response_timer_;
  quorin::redis::LocalClient client_;
  quorin::RecordCache cache_;
  quorin::CommandMasterInterface commands_;
  MasterJobs jobs_;
  Modbus::StationStatus status_;
  quorin::ConnectionsTracker tracker_;

  bool online_ = false;         // the link is up
  bool communicating_ = false;  // and the slave answers
  unsigned failures_ = 0;
  std::uint16_t sequence_ = 0;
  MasterJobIf* active_job_ = nullptr;  // its answer is awaited
};

}  // namespace ModbusCollector
