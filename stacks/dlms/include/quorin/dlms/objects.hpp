#pragma once

#include <array>
#include <map>
#include <set>

#include "quorin/dlms/data.hpp"

// The COSEM objects of a meter, as far as a client knows them.
namespace quorin::dlms {

enum ClassId : std::uint16_t {
  kData = 1,
  kRegister = 3,
  kExtendedRegister = 4,
  kDemandRegister = 5,
  kProfileGeneric = 7,
  kClock = 8,
  kAssociationSn = 12,
  kAssociationLn = 15,
};

using LogicalName = std::array<std::uint8_t, 6>;

// "1.0.1.8.0.255"
std::optional<LogicalName> ParseLogicalName(std::string_view text);
std::string ToText(const LogicalName& name);

struct ClassInfo {
  ClassId id;
  int attribute_count;
  int scaler_attribute;        // 0 when it has none
  std::uint16_t first_method;  // its distance from the base short name; 0 when it has none
};

// Null for a class that we know only by its number.
const ClassInfo* FindClass(std::uint16_t id);

struct ScalerUnit {
  int scaler = 0;
  int unit = 0;
};

// What a profile captures.
struct Column {
  std::uint16_t class_id = 0;
  LogicalName name{};
  int attribute = 0;
  ScalerUnit scaler_unit;
};

struct Object {
  // Keeps what was read, unscaled. Throws DecodeError for a scaler or a column list of the wrong shape.
  void Update(int attribute, Value value);

  // Throws Error for an attribute that the class does not have.
  std::string Text(int attribute) const;

  bool CanRead(int attribute) const { return !unreadable.contains(attribute); }
  int ScalerAttribute() const;
  double ScalerFactor() const;

  std::uint16_t class_id = 0;
  LogicalName name{};
  std::uint16_t short_name = 0;
  int version = 0;
  std::string description;
  std::set<int> unreadable;
  std::map<int, Value> values;
  ScalerUnit scaler_unit;
  std::vector<Column> columns;
};

using Objects = std::vector<Object>;

// The object through which the present association is read and authenticated.
Object CurrentAssociation(bool logical_names);

// Attribute 2 of that object. Classes of a manufacturer's own are left out.
Objects DecodeObjectList(ByteView data, bool logical_names);

Object* FindObject(Objects& objects, const LogicalName& name);
void FillDescriptions(Objects& objects);

// The list and its values as an XML file. Nothing, or false, when that fails.
std::optional<Objects> LoadObjects(const std::string& path);
bool SaveObjects(const std::string& path, const Objects& objects);

}  // namespace quorin::dlms
