// The board's GPIO lines and LEDs.
#include <boost/algorithm/string/predicate.hpp>
#include <cmath>

#include "job.hpp"
#include "quorin/board/files.hpp"
#include "quorin/service/comparator.hpp"

namespace system_probe {
namespace {

struct Line {
  JobToDo::Type kind;
  const char* name;
  const char* file;
};

// Some outputs are wired to the kernel's LED driver although they light nothing.
constexpr Line kLines[] = {
    {JobToDo::GPIO, "DIGITAL-INPUT", "gpio/gpio11/value"},
    {JobToDo::GPIO, "SIM-SELECT", "gpio/gpio12/value"},
    {JobToDo::GPIO, "SIM-DETECT", "gpio/gpio20/value"},
    {JobToDo::GPIO, "MODEM-RESET", "leds/qimbox:gsm-rst/brightness"},
    {JobToDo::GPIO, "RS232-ENABLE", "leds/qimbox:rs232-en/brightness"},
    {JobToDo::GPIO, "RELAY", "leds/qimbox:relay/brightness"},
    {JobToDo::LED, "BLUE-HEARTBEAT", "leds/qimbox:blue:heartbeat/brightness"},
    {JobToDo::LED, "BLUE-WLAN", "leds/qimbox:blue:wlan/brightness"},
    {JobToDo::LED, "GREEN-ETH0", "leds/qimbox:green:eth0/brightness"},
    {JobToDo::LED, "GREEN-ETH1", "leds/qimbox:green:eth1/brightness"},
    {JobToDo::LED, "GREEN-SIGNAL1", "leds/qimbox:green:signal1/brightness"},
    {JobToDo::LED, "GREEN-SIGNAL2", "leds/qimbox:green:signal2/brightness"},
    {JobToDo::LED, "GREEN-SIGNAL3", "leds/qimbox:green:signal3/brightness"},
    {JobToDo::LED, "RED-FAULT", "leds/qimbox:red:fault/brightness"},
};

std::string PathOf(const SignalConfig& config) {
  for (const Line& line : kLines) {
    if (line.kind == config.job_todo.job_type && boost::iequals(config.tag_job_todo, line.name)) {
      return std::string("/sys/class/") + line.file;
    }
  }
  throw std::runtime_error("Unknown tag_job_todo " + config.tag_job_todo);
}

class JobSysClass : public Job {
 public:
  explicit JobSysClass(const SignalConfig& config) : Job(config), path_(PathOf(config)) {
    if (config.is_subscriber()) trigger_.emplace(config.trigger);
    if (!quorin::board::DoesFileExist(path_)) throw std::runtime_error("Cannot open file: " + path_);
  }

  void subscribe_job(const std::string& message) override {
    if (!trigger_) return Job::subscribe_job(message);
    const auto record = quorin::service::ParseOrWarn(kPrefix, config().input_topic, message);
    if (!record) return;

    const bool on = trigger_->compare(record->value);
    // A collector that has lost its link publishes no value. That differs from 0, but is no reason to close a relay.
    if (on && std::isnan(record->value) && config().job_todo.job_type == JobToDo::GPIO) return;

    const char* level = !on ? "0" : path_.ends_with("/brightness") ? "255" : "1";
    if (quorin::board::WriteFile(path_, level)) {
      QLOG_DEBUG(kPrefix) << path_ << " was set to " << level;
    } else {
      QLOG_ERROR(kPrefix) << (quorin::board::DoesFileExist(path_) ? "Cannot write file: " : "Cannot open file: ")
                          << path_;
    }
  }

 private:
  double Read() override { return ReadNumber(path_) > 0; }

  std::string path_;
  std::optional<quorin::service::Comparator> trigger_;
};

}  // namespace

std::unique_ptr<Job> MakeSysClassJob(const SignalConfig& config) { return std::make_unique<JobSysClass>(config); }

}  // namespace system_probe
