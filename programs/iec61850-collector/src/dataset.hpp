#pragma once

#include <list>

#include "client_config.hpp"
#include "quorin/iec61850-common/signal.hpp"
#include "quorin/iec61850-common/timer.hpp"
#include "quorin/record_cache.hpp"
#include "sequence.hpp"

namespace Iec61850Collector {

namespace stack = Iec61850::stack;

// Enables one report control block, and keeps at it while the block is busy.
class Report {
 public:
  using Handler = std::function<void(const stack::Report&)>;

  Report(boost::asio::io_context& io, RCBConfig config, Handler handler)
      : config_(std::move(config)), handler_(std::move(handler)), restart_timer_(io) {}

  void set_member_count(std::size_t count) { member_count_ = count; }

  // Fails only when the block cannot be read.
  void Start(stack::Client& connection, Done done);
  void Stop() { restart_timer_.Cancel(); }

 private:
  void Enable(stack::Client& connection, stack::ReportBlockState block, Done done);
  void ScheduleRestart(stack::Client& connection);
  void ReportCallback(const stack::Report& report) const;

  RCBConfig config_;
  Handler handler_;
  std::size_t member_count_ = 0;
  Iec61850::Timer restart_timer_;
};

// A data set of the server: turns its reported members into the records of their signals.
class Dataset {
 public:
  Dataset(boost::asio::io_context& io, const DatasetConfig& config, quorin::RecordCache& cache,
          const std::vector<Iec61850::Signal>& signals);

  void Start(stack::Client& connection, Done done);
  void Stop();

 private:
  struct Member {
    std::string reference;
    std::vector<const Iec61850::Signal*> signals;
  };

  void Bind(const std::vector<std::string>& directory);
  void ReadDataSetValues(stack::Client& connection, Done done);
  void Store(const stack::Report& report);
  void Store(const Iec61850::Signal& signal, const stack::Value& member);

  std::string reference_;
  quorin::RecordCache& cache_;
  const std::vector<Iec61850::Signal>& signals_;
  std::list<Report> reports_;
  std::vector<Member> members_;
};

}  // namespace Iec61850Collector
