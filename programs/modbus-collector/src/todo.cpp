#include "todo.hpp"

#include <cstdlib>

#include "modbus_frame.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/field/text.hpp"

namespace ModbusCollector {

Todo Todo::Parse(const std::string& text) {
  const std::runtime_error malformed("\"todo\" has wrong structure: " + text);
  quorin::Bytes fields;
  for (const std::string& field : quorin::field::Split(text, "|")) {
    if (fields.size() == 5) break;
    // All of a field has to be a number: "1O" taken for 1 would write to another address.
    char* end = nullptr;
    fields.push_back(static_cast<std::uint8_t>(std::strtoull(field.c_str(), &end, 16)));
    if (end == field.c_str() || field.find_first_not_of(' ', end - field.c_str()) != field.npos) throw malformed;
  }
  if (fields.size() != 5 && (fields.size() != 3 || Modbus::IsReadFunction(fields.front()))) throw malformed;

  quorin::ByteReader in(fields);
  Todo todo;
  todo.function = in.U8();
  todo.address = in.U16Be();
  if (!in.empty()) {
    todo.count = in.U16Be();
  } else if (todo.function == Modbus::ModbusFrame::FORCE_SINGLE_COIL ||
             todo.function == Modbus::ModbusFrame::PRESET_SINGLE_REGISTER) {
    todo.count = 1;
  }
  return todo;
}

std::string Todo::ToString() const {
  return quorin::ToHex(quorin::ByteWriter().U8(function).U16Be(address).U16Be(count).bytes(), "|");
}

}  // namespace ModbusCollector
