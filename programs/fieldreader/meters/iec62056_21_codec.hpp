#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The texts of IEC 62056-21.
namespace quorin::iec62056_21_ns {

enum protType { kModeA, kModeB, kModeC };

inline constexpr char kEtx = '\x03';

// Of the baud-rate character in an identification such as "/ABC5XYZ".
inline constexpr std::size_t kBaudPosition = 4;

// For the letters of mode B and the digits of modes C and E.
std::optional<int> BaudrateOf(char character);

std::string mk_signon_str(unsigned long address);

// Asks for the data readout at that speed.
std::string mk_ack_str(char baud_character);

// Over what follows STX, up to and including ETX. Nothing for a block that lacks either.
std::optional<int> bcc(std::string_view block);

// Takes the first value of each line such as "1.8.0(001234.5*kWh)". Returns the number of lines.
int parseObis(std::string_view text, std::map<std::string, std::string>& values);

}  // namespace quorin::iec62056_21_ns
