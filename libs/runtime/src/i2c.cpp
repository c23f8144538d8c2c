#include "quorin/i2c.hpp"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "quorin/process/unique_fd.hpp"

namespace quorin {
namespace {

[[noreturn]] void ThrowWithErrno(const char* text) {
  const int error = errno;
  throw std::runtime_error(text + (" (" + std::to_string(error) + ")"));
}

UniqueFd OpenDevice(std::uint8_t bus, int address) {
  const std::string path = "/dev/i2c-" + std::to_string(bus);
  UniqueFd device(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!device) ThrowWithErrno("Failed to open the bus");
  // Forced, so that it also works for a device that a kernel driver has claimed.
  if (::ioctl(device.get(), I2C_SLAVE_FORCE, static_cast<unsigned long>(address)) < 0) {
    ThrowWithErrno("Failed to acquire bus access and/or talk to slave");
  }
  return device;
}

std::vector<std::uint8_t> ReadExactly(const UniqueFd& device, std::int64_t count) {
  std::vector<std::uint8_t> data(count < 0 ? 0 : static_cast<std::size_t>(count));
  if (::read(device.get(), data.data(), data.size()) != count)
    throw std::runtime_error("Failed to read from the i2c bus");
  return data;
}

}  // namespace

int I2CWrite(std::uint8_t bus, int address, const std::vector<std::uint8_t>& data) {
  return static_cast<int>(::write(OpenDevice(bus, address).get(), data.data(), data.size()));
}

std::vector<std::uint8_t> I2CRead(std::uint8_t bus, std::uint8_t address, unsigned count) {
  return ReadExactly(OpenDevice(bus, address), count);
}

std::vector<std::uint8_t> I2CTransfer(std::uint8_t bus, std::uint8_t address, std::uint8_t reg, int count) {
  const UniqueFd device = OpenDevice(bus, address);
  if (::write(device.get(), &reg, 1) != 1) throw std::runtime_error("Failed to write register byte");
  return ReadExactly(device, count);
}

}  // namespace quorin
