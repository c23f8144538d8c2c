#include "quorin/bus/message.hpp"

#include "counted.hpp"

namespace quorin::bus {
namespace {

// The positions in Message::Value.
enum FieldType { kInt32, kString, kRaw };

Message::Value Decode(int type, ByteView bytes) {
  if (type == kInt32 && bytes.size() == 4) return ByteReader(bytes).I32Be();
  if (type == kString) return std::string(AsText(bytes));
  if (type == kRaw) return ToBytes(bytes);
  throw DecodeError("Invalid message field");
}

Bytes Encode(const Message::Value& value) {
  if (value.index() == kInt32) return ByteWriter().U32Be(std::get<kInt32>(value)).Release();
  if (value.index() == kString) return ToBytes(AsBytes(std::get<kString>(value)));
  return std::get<kRaw>(value);
}

}  // namespace

Message& Message::Add(const std::string& name, Value value) {
  fields_.insert_or_assign(name, std::move(value));
  return *this;
}

Message Message::Read(ByteReader& in) {
  Message message;
  while (!in.empty()) {
    const std::string name(AsText(ReadCounted(in, 1)));
    const int type = in.U8();
    message.Add(name, Decode(type, ReadCounted(in, 2)));
  }
  return message;
}

void Message::Write(ByteWriter& out) const {
  for (const auto& [name, value] : fields_) {
    WriteCounted(out, AsBytes(name), 1);
    out.U8(static_cast<std::uint8_t>(value.index()));
    WriteCounted(out, Encode(value), 2);
  }
}

}  // namespace quorin::bus
