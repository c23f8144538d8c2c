/*
 * Defines the data classes, their groups and the attribute types, and declares the functions that
 * turn configuration text into them and into control models. The class and the attribute type are
 * kept apart: the class settles where a value sits in a reported member, and both steer its
 * conversion to a record.
 */
#pragma once

#include <string>

#include "quorin/iec61850/control.hpp"

// The vocabulary of the configuration files. Names are read in any case, and an unknown one is no error.
namespace Iec61850 {

namespace stack = quorin::iec61850;

// clang-format off
enum class CommonDataClass {
  SPS, DPS, INS, ENS, ACT, ACD, SEC, BCR, HST, VSS,
  // The order matters: LogUnsupported tells harmonic classes from the others by comparing with
  // HMV, so a new measurand class has to go on the right side of it.
  MV, CMV, SAV, WYE, DEL, SEQ, HMV, HWYE, HDEL,
  SPC, DPC, INC, ENC, BSC, ISC, APC, BAC,
  SPG, ING, ENG, ORG, TSG, CUG, VSG,
  ASG, CURVE, CSG,
  DPL, LPL, CSD,
  UNDEFINED = 255,
};

enum class DataAttributeType {
  BOOLEAN, INT8, INT16, INT32, INT64, INT128, INT8U, INT16U, INT24U, INT32U, FLOAT32, FLOAT64, ENUMERATED,
  OCTET_STRING_64, OCTET_STRING_6, OCTET_STRING_8,
  VISIBLE_STRING_32, VISIBLE_STRING_64, VISIBLE_STRING_65, VISIBLE_STRING_129, VISIBLE_STRING_255, UNICODE_STRING_255,
  TIMESTAMP, QUALITY, CHECK, CODEDENUM, GENERIC_BITSTRING, CONSTRUCTED, ENTRY_TIME, PHYCOMADDR, CURRENCY, OPTFLDS,
  TRGOPS,
  NONE = 255,
};
// clang-format on

enum class CommonDataClassSpecs {
  kStatus,
  kMeasurand,
  kControl,
  kStatusSetting,
  kAnalogueSetting,
  kDescription,
  kUndefined = 255,
};

CommonDataClass CommonDataClassFromString(const std::string& text);
std::string CommonDataClassToString(CommonDataClass cdc);
CommonDataClassSpecs CommonDataClassSpecsFromCommonDataClass(CommonDataClass cdc);

DataAttributeType DataAttributeTypeFromString(const std::string& text);
stack::ControlModel GetControlModel(const std::string& text);

}  // namespace Iec61850
