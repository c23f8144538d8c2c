#include "quorin/iec61850-common/codes.hpp"

#include <strings.h>

namespace Iec61850 {
namespace {

// Each list is in the order of its enumeration.
constexpr const char* kClasses[] = {"SPS", "DPS", "INS", "ENS", "ACT", "ACD",   "SEC", "BCR",  "HST",  "VSS",
                                    "MV",  "CMV", "SAV", "WYE", "DEL", "SEQ",   "HMV", "HWYE", "HDEL", "SPC",
                                    "DPC", "INC", "ENC", "BSC", "ISC", "APC",   "BAC", "SPG",  "ING",  "ENG",
                                    "ORG", "TSG", "CUG", "VSG", "ASG", "CURVE", "CSG", "DPL",  "LPL",  "CSD"};

// clang-format off
constexpr const char* kTypes[] = {
    "BOOLEAN", "INT8", "INT16", "INT32", "INT64", "INT128", "INT8U", "INT16U", "INT24U", "INT32U", "FLOAT32", "FLOAT64",
    "ENUMERATED", "OCTET STRING 64", "OCTET STRING 6", "OCTET STRING 8", "VISIBLE STRING 32", "VISIBLE STRING 64",
    "VISIBLE STRING 65", "VISIBLE STRING 129", "VISIBLE STRING 255", "UNICODE STRING 255", "TIMESTAMP", "QUALITY",
    "CHECK", "CODEDENUM", "GENERIC BITSTRING", "CONSTRUCTED", "ENTRY TIME", "PHYCOMADDR", "CURRENCY", "OPTFLDS",
    "TRGOPS"};
// clang-format on

constexpr const char* kControlModels[] = {"status-only", "direct-with-normal-security", "sbo-with-normal-security",
                                          "direct-with-enhanced-security", "sbo-with-enhanced-security"};

template <typename Enum>
Enum Lookup(std::span<const char* const> names, const std::string& text, Enum unknown) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (::strcasecmp(names[i], text.c_str()) == 0) return static_cast<Enum>(i);
  }
  return unknown;
}

}  // namespace

CommonDataClass CommonDataClassFromString(const std::string& text) {
  return Lookup(kClasses, text, CommonDataClass::UNDEFINED);
}

std::string CommonDataClassToString(CommonDataClass cdc) {
  const auto index = static_cast<std::size_t>(cdc);
  return index < std::size(kClasses) ? kClasses[index] : "UNDEFINED";
}

CommonDataClassSpecs CommonDataClassSpecsFromCommonDataClass(CommonDataClass cdc) {
  using enum CommonDataClass;
  constexpr CommonDataClass kLastOfGroup[] = {VSS, HDEL, BAC, VSG, CSG, CSD};
  for (std::size_t group = 0; group < std::size(kLastOfGroup); ++group) {
    if (cdc <= kLastOfGroup[group]) return static_cast<CommonDataClassSpecs>(group);
  }
  return CommonDataClassSpecs::kUndefined;
}

DataAttributeType DataAttributeTypeFromString(const std::string& text) {
  return Lookup(kTypes, text, DataAttributeType::NONE);
}

stack::ControlModel GetControlModel(const std::string& text) {
  return Lookup(kControlModels, text, stack::ControlModel::kStatusOnly);
}

}  // namespace Iec61850
