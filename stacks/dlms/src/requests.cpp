#include "quorin/dlms/requests.hpp"

#include "quorin/dlms/error.hpp"

namespace quorin::dlms {
namespace {

using enum DataType;

constexpr std::uint8_t kInvoke = 0xC1;  // high priority, confirmed, id 1

enum Command : std::uint8_t { kRead = 0x05, kWrite = 0x06, kGet = 0xC0, kSet = 0xC1, kAction = 0xC3, kAccess = 0xD9 };
enum Variant : std::uint8_t { kNormal = 1, kGetNext = 2, kGetWithList = 3, kSetWithList = 4 };
enum ShortNameAccess : std::uint8_t { kVariableName = 2, kParameterized = 4, kBlockNumber = 5 };

std::uint8_t IndexOf(Target target) {
  if (target.index < 1 || target.index > 255) throw Error(kInvalidParameter);
  return static_cast<std::uint8_t>(target.index);
}

ByteWriter& WriteDescriptor(ByteWriter& out, Target target) {
  return out.U16Be(target.object->class_id).Append(target.object->name).U8(IndexOf(target));
}

std::uint16_t ShortName(Target target, int offset = 0) {
  return static_cast<std::uint16_t>(target.object->short_name + offset + 8 * (IndexOf(target) - 1));
}

// The head of a request for whole attributes.
ByteWriter Naming(bool logical_names, std::span<const Target> targets, bool write) {
  const bool list = targets.size() != 1;
  ByteWriter out;
  if (logical_names) {
    out.U8(write ? kSet : kGet).U8(!list ? kNormal : write ? kSetWithList : kGetWithList).U8(kInvoke);
  } else {
    out.U8(write ? kWrite : kRead);
  }
  if (list || !logical_names) WriteLength(out, targets.size());
  for (const Target target : targets) {
    logical_names ? WriteDescriptor(out, target).U8(0) : out.U8(kVariableName).U16Be(ShortName(target));
  }
  return out;
}

Bytes ParameterizedRead(std::uint16_t short_name, std::uint8_t selector, const Value& parameter) {
  ByteWriter out;
  WriteValue(out.U8(kRead).U8(1).U8(kParameterized).U16Be(short_name).U8(selector), parameter);
  return out.Release();
}

}  // namespace

Selection Selection::ByEntry(std::uint32_t first, std::uint32_t count) {
  // 0 stands for the last entry, and for the last column.
  return {2,
          Value::Structure({Value::Integer(kUint32, first), Value::Integer(kUint32, count == 0 ? 0 : first + count - 1),
                            Value::Integer(kUint16, 1), Value::Integer(kUint16, 0)})};
}

Selection Selection::ByRange(const Object& profile, const Value& start, const Value& end) {
  const Column time = profile.columns.empty() ? Column{kClock, {0, 0, 1, 0, 0, 255}, 2} : profile.columns.front();
  const Value restricting = Value::Structure({Value::Integer(kUint16, time.class_id), Value::Octets(time.name),
                                              Value::Integer(kInt8, time.attribute), Value::Integer(kUint16, 0)});
  return {1, Value::Structure({restricting, start, end, Value{kArray}})};
}

Bytes EncodeRead(bool logical_names, std::span<const Target> targets) {
  return Naming(logical_names, targets, /*write=*/false).Release();
}

Bytes EncodeRead(bool logical_names, Target target, const Selection& selection) {
  if (!logical_names) return ParameterizedRead(ShortName(target), selection.selector, selection.parameters);
  ByteWriter out;
  WriteDescriptor(out.U8(kGet).U8(kNormal).U8(kInvoke), target).U8(1).U8(selection.selector);
  WriteValue(out, selection.parameters);
  return out.Release();
}

Bytes EncodeNextBlock(bool logical_names, std::uint32_t received_block) {
  if (logical_names) return ByteWriter().U8(kGet).U8(kGetNext).U8(kInvoke).U32Be(received_block).Release();
  return ByteWriter().U8(kRead).U8(1).U8(kBlockNumber).UintBe(received_block, 2).Release();
}

Bytes EncodeWrite(bool logical_names, std::span<const Target> targets) {
  ByteWriter out = Naming(logical_names, targets, /*write=*/true);
  if (targets.size() != 1 || !logical_names) WriteLength(out, targets.size());
  for (const Target target : targets) {
    const auto value = target.object->values.find(target.index);
    if (value == target.object->values.end()) throw Error(kInvalidParameter);
    WriteValue(out, value->second);
  }
  return out.Release();
}

Bytes EncodeMethod(bool logical_names, Target method, const Value& parameter) {
  if (!logical_names) {
    const ClassInfo* const info = FindClass(method.object->class_id);
    if (info == nullptr || info->first_method == 0) throw Error(kInvalidParameter);
    return ParameterizedRead(ShortName(method, info->first_method), 1, parameter);
  }
  ByteWriter out;
  WriteDescriptor(out.U8(kAction).U8(kNormal).U8(kInvoke), method).U8(parameter.type != kNull);
  if (parameter.type != kNull) WriteValue(out, parameter);
  return out.Release();
}

Bytes EncodeAccess(std::span<const AccessItem> items) {
  ByteWriter out;
  out.U8(kAccess).U32Be(0xC0000001).U8(0);  // the long form of kInvoke, and no time
  WriteLength(out, items.size());
  for (const AccessItem& item : items) WriteDescriptor(out.U8(item.service), item.target);
  WriteLength(out, items.size());
  for (const AccessItem& item : items) WriteValue(out, item.service == AccessItem::kGet ? Value{} : item.value);
  return out.Release();
}

}  // namespace quorin::dlms
