#include "quorin/dlms/objects.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "quorin/dlms/error.hpp"

namespace quorin::dlms {
namespace {

constexpr std::uint16_t kFirstPrivateClass = 8192;
constexpr int kCaptureObjects = 3;

constexpr ClassInfo kClasses[] = {
    {kData, 2, 0, 0},
    {kRegister, 3, 3, 0x28},
    {kExtendedRegister, 5, 3, 0x38},
    {kDemandRegister, 9, 4, 0x48},
    {kProfileGeneric, 8, 0, 0x58},
    {kAssociationSn, 2, 0, 0x20},
    {kAssociationLn, 8, 0, 0x60},
};

// By the groups A, C and D of the logical name.
constexpr std::pair<std::array<std::uint8_t, 3>, const char*> kDescriptions[] = {
    {{0, 1, 0}, "Clock"},
    {{0, 40, 0}, "Association"},
    {{0, 42, 0}, "Logical device name"},
    {{0, 43, 1}, "Invocation counter"},
    {{0, 96, 1}, "Device id"},
    {{1, 1, 7}, "Active power import"},
    {{1, 1, 8}, "Active energy import"},
    {{1, 2, 7}, "Active power export"},
    {{1, 2, 8}, "Active energy export"},
    {{1, 3, 8}, "Reactive energy import"},
    {{1, 4, 8}, "Reactive energy export"},
    {{1, 14, 7}, "Frequency"},
    {{1, 31, 7}, "Current L1"},
    {{1, 32, 7}, "Voltage L1"},
    {{1, 51, 7}, "Current L2"},
    {{1, 52, 7}, "Voltage L2"},
    {{1, 71, 7}, "Current L3"},
    {{1, 72, 7}, "Voltage L3"},
    {{1, 99, 1}, "Load profile"},
};

LogicalName NameOf(const Value& value) {
  LogicalName name;
  if (value.content.size() != name.size()) throw DecodeError("Not a logical name");
  std::copy(value.content.begin(), value.content.end(), name.begin());
  return name;
}

std::uint16_t U16Of(const Value& value) { return static_cast<std::uint16_t>(value.AsInteger()); }

Object DecodeShortNameEntry(const Value& entry) {
  return {U16Of(entry.At(1)), NameOf(entry.At(3)), U16Of(entry.At(0)), U16Of(entry.At(2))};
}

Object DecodeLogicalNameEntry(const Value& entry) {
  Object object{U16Of(entry.At(0)), NameOf(entry.At(2)), 0, U16Of(entry.At(1))};
  const Value& rights = entry.At(3);
  if (rights.items.empty()) return object;
  for (const Value& right : rights.At(0).items) {
    // 4 and 6 are the authenticated forms of "read" and "read and write".
    const int mode = U16Of(right.At(1));
    if ((mode & 1) == 0 && mode != 4 && mode != 6) object.unreadable.insert(U16Of(right.At(0)));
  }
  return object;
}

}  // namespace

std::optional<LogicalName> ParseLogicalName(std::string_view text) {
  LogicalName name;
  const char* next = text.data();
  const char* const end = next + text.size();
  for (std::uint8_t& group : name) {
    if (&group != name.data() && (next == end || *next++ != '.')) return std::nullopt;
    const auto result = std::from_chars(next, end, group);
    if (result.ec != std::errc()) return std::nullopt;
    next = result.ptr;
  }
  return next == end ? std::optional(name) : std::nullopt;
}

std::string ToText(const LogicalName& name) {
  std::string text;
  for (const std::uint8_t group : name) text += (text.empty() ? "" : ".") + std::to_string(group);
  return text;
}

const ClassInfo* FindClass(std::uint16_t id) {
  for (const ClassInfo& info : kClasses) {
    if (info.id == id) return &info;
  }
  return nullptr;
}

void Object::Update(int attribute, Value value) {
  if (attribute == ScalerAttribute()) {
    scaler_unit = {static_cast<std::int8_t>(value.At(0).AsInteger()), U16Of(value.At(1))};
  } else if (class_id == kProfileGeneric && attribute == kCaptureObjects) {
    columns.clear();
    for (const Value& item : value.items) columns.push_back({U16Of(item.At(0)), NameOf(item.At(1)), U16Of(item.At(2))});
  }
  values[attribute] = std::move(value);
}

std::string Object::Text(int attribute) const {
  const ClassInfo* const info = FindClass(class_id);
  if (info != nullptr && attribute > info->attribute_count) throw Error(kInvalidParameter);
  const auto found = values.find(attribute);
  return found == values.end() ? "" : found->second.Text();
}

int Object::ScalerAttribute() const {
  const ClassInfo* const info = FindClass(class_id);
  return info != nullptr ? info->scaler_attribute : 0;
}

double Object::ScalerFactor() const { return std::pow(10.0, scaler_unit.scaler); }

Object CurrentAssociation(bool logical_names) {
  return {logical_names ? kAssociationLn : kAssociationSn, {0, 0, 40, 0, 0, 255}, 0xFA00};
}

Objects DecodeObjectList(ByteView data, bool logical_names) {
  ByteReader in(data);
  if (DataType{in.U8()} != DataType::kArray) throw DecodeError("Not an object list");
  Objects objects;
  // Entry by entry: the tree of a whole list would take many times the memory of its bytes.
  for (std::size_t n = ReadLength(in); n > 0; --n) {
    const Value entry = ReadValue(in);
    Object object = logical_names ? DecodeLogicalNameEntry(entry) : DecodeShortNameEntry(entry);
    if (object.class_id < kFirstPrivateClass) objects.push_back(std::move(object));
  }
  return objects;
}

Object* FindObject(Objects& objects, const LogicalName& name) {
  const auto found = std::find_if(objects.begin(), objects.end(), [&](const Object& one) { return one.name == name; });
  return found == objects.end() ? nullptr : &*found;
}

void FillDescriptions(Objects& objects) {
  for (Object& object : objects) {
    for (const auto& [groups, text] : kDescriptions) {
      if (groups == std::array{object.name[0], object.name[2], object.name[3]}) object.description = text;
    }
  }
}

}  // namespace quorin::dlms
