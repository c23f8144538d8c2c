#pragma once

#include <optional>
#include <string>
#include <string_view>

// A reply is the text from its "*" to its CR, both included: "*030 12 34  56\r".
namespace quorin::kaco {

std::string EncodeRequest(int address, char command, bool ext_device);

bool IsFrom(std::string_view reply, int address);

// A reply carries one of the two: a checksum character as its tenth field, or four digits of an FCS at its end.
bool CheckSum(std::string_view reply);
bool FcsCheck(std::string_view reply);

// The number in a field; they count from 1.
std::optional<double> GetParam(std::string_view reply, int field);

// "*030|12|34|56"
std::string Describe(std::string_view reply);

}  // namespace quorin::kaco
