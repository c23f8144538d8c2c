#include "core/model.hpp"
#include "../input_file.hpp"
#include "core/device_options.hpp"
#include "quorin/log/log.hpp"

namespace {

using quorin::fieldreader::Driver;

// The handlers read their options only after the model has loaded, and skip a device whose options throw.
void ReadOptions(const Driver& driver) {
  const auto attempt = [](auto read) {
    try {
      read();
    } catch (const std::exception&) {
    }
  };
  attempt([&] { quorin::protocols::ReadTimeoutMs(driver); });
  attempt([&] { quorin::protocols::ReadSerialConfig(driver); });
  attempt([&] { driver.GetPropertyHex("MASTER_ADDRESS"); });
  attempt([&] { driver.GetProperty<unsigned long>("SERIALNUMBER", 0); });
  attempt([&] { driver.GetProperty<bool>("ASCII", false); });
}

}  // namespace

// The device model as the configuration tools write it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) try {
  quorin::log::set_output_level(quorin::log::kNowhere);
  const quorin::fieldreader::Qim model(InputFile(data, size));
  for (const auto& [key, device] : model.devices) ReadOptions(device.driver);
  return 0;
} catch (const std::runtime_error&) {
  return 0;  // the reader's refusal, which start-up reports
}
