#pragma once

#include <cstdint>
#include <vector>

// Blocking transfers on /dev/i2c-<bus>. Each call opens and closes the bus; failures throw std::runtime_error.
namespace quorin {

// Returns what the write returned: a short or failed write is the caller's to judge.
int I2CWrite(std::uint8_t bus, int address, const std::vector<std::uint8_t>& data);

std::vector<std::uint8_t> I2CRead(std::uint8_t bus, std::uint8_t address, unsigned count);

// Writes the register number, then reads.
std::vector<std::uint8_t> I2CTransfer(std::uint8_t bus, std::uint8_t address, std::uint8_t reg, int count);

}  // namespace quorin
