#pragma once

#include <functional>

#include "executor.hpp"
#include "modbus_frame.hpp"

namespace ModbusCollector {

// Told whether the slave confirmed a write: false when it refused it, when it was not sent, and when no valid answer
// came, though it may have been carried out then.
using WriteCallback = std::function<void(bool)>;

// A job, as its tags see it. It chooses the function code of the frames.
class TagWriterIf {
 public:
  virtual ~TagWriterIf() = default;

  virtual void WriteJob(Modbus::ModbusFrame frame, WriteCallback done) = 0;

  // Writes `off` the given time after `on` was sent, unless `on` was refused or never sent. The result is that of
  // `off`, unless `on` was not confirmed: then it is false at once.
  virtual void PulseJob(Modbus::ModbusFrame on, Modbus::ModbusFrame off, WriteCallback done,
                        Modbus::Milliseconds duration) = 0;
};

}  // namespace ModbusCollector
