#pragma once

#include <functional>

#include "executor.hpp"
#include "modbus_frame.hpp"

namespace ModbusCollector {

// Told whether a write was carried out. It is not called when no answer comes, as the outcome is unknown then.
using WriteCallback = std::function<void(bool)>;

// A job, as its tags see it. It chooses the function code of the frames.
class TagWriterIf {
 public:
  virtual ~TagWriterIf() = default;

  virtual void WriteJob(Modbus::ModbusFrame frame, WriteCallback done) = 0;

  // Writes `off` the given time after `on` was confirmed. The result is that of `off`, unless `on` fails.
  virtual void PulseJob(Modbus::ModbusFrame on, Modbus::ModbusFrame off, WriteCallback done,
                        Modbus::Milliseconds duration) = 0;
};

}  // namespace ModbusCollector
