#include "quorin/dnp3/command.hpp"

#include "names.hpp"

namespace quorin::dnp3 {
namespace {

using Kind = Command::Kind;

constexpr std::uint8_t kRelayGroup = 12;
constexpr std::uint8_t kAnalogGroup = 41;

constexpr Name kCodeNames[] = {
    {0x00, "NUL"},       {0x01, "PULSE_ON"},       {0x02, "PULSE_OFF"},     {0x03, "LATCH_ON"},
    {0x04, "LATCH_OFF"}, {0x41, "CLOSE_PULSE_ON"}, {0x81, "TRIP_PULSE_ON"},
};

constexpr Name kStatusNames[] = {
    {0, "SUCCESS"},       {1, "TIMEOUT"},        {2, "NO_SELECT"},           {3, "FORMAT_ERROR"},
    {4, "NOT_SUPPORTED"}, {5, "ALREADY_ACTIVE"}, {6, "HARDWARE_ERROR"},      {7, "LOCAL"},
    {8, "TOO_MANY_OPS"},  {9, "NOT_AUTHORIZED"}, {10, "AUTOMATION_INHIBIT"}, {11, "PROCESSING_LIMITED"},
    {12, "OUT_OF_RANGE"}, {127, "UNDEFINED"},
};

Command ReadCommand(ByteReader& in, const ObjectBlock& block) {
  Command command{.kind = block.group == kRelayGroup ? Kind::kRelay : static_cast<Kind>(block.variation),
                  .index = static_cast<std::uint16_t>(in.UintLe(block.prefix_size()))};
  switch (command.kind) {
    case Kind::kRelay:
      command.code = static_cast<ControlCode>(in.U8());
      command.count = in.U8();
      command.on_time_ms = in.U32Le();
      command.off_time_ms = in.U32Le();
      break;
    case Kind::kInt32:
      command.value = in.I32Le();
      break;
    case Kind::kInt16:
      command.value = in.I16Le();
      break;
    case Kind::kFloat:
      command.value = in.F32Le();
      break;
    case Kind::kDouble:
      command.value = in.F64Le();
      break;
  }
  return command;
}

}  // namespace

std::string ToString(ControlCode code) { return NameOf(code, kCodeNames); }
std::string ToString(CommandStatus status) { return NameOf(status, kStatusNames); }

Bytes EncodeCommand(const Command& command) {
  const bool relay = command.kind == Kind::kRelay;
  ByteWriter out;
  WriteHeader(out, relay ? kRelayGroup : kAnalogGroup, relay ? 1 : static_cast<int>(command.kind),
              Qualifier::INDEXED_16);
  out.U16Le(1).U16Le(command.index);
  switch (command.kind) {
    case Kind::kRelay:
      out.U8(static_cast<std::uint8_t>(command.code)).U8(command.count);
      out.U32Le(command.on_time_ms).U32Le(command.off_time_ms);
      break;
    case Kind::kInt32:
    case Kind::kInt16:
      out.UintLe(static_cast<std::int64_t>(command.value), command.kind == Kind::kInt32 ? 4 : 2);
      break;
    case Kind::kFloat:
      out.F32Le(static_cast<float>(command.value));
      break;
    case Kind::kDouble:
      out.F64Le(command.value);
      break;
  }
  return out.U8(static_cast<std::uint8_t>(CommandStatus::SUCCESS)).Release();
}

std::vector<CommandObject> ReadCommands(const Apdu& apdu) {
  std::vector<CommandObject> commands;
  for (const ObjectBlock& block : ReadBlocks(apdu)) {
    if (block.group != kRelayGroup && block.group != kAnalogGroup)
      throw UnknownObject("No command: " + Describe(block));
    if (block.prefix_size() == 0) throw DecodeError("Commands need an index each");
    const auto block_offset = static_cast<std::size_t>(block.data.data() - apdu.objects.data());
    for (ByteReader in(block.data); !in.empty();) {
      const Command command = ReadCommand(in, block);
      const std::size_t status_offset = block_offset + in.position();
      commands.push_back({command, static_cast<CommandStatus>(in.U8() & 0x7F), status_offset});
    }
  }
  return commands;
}

}  // namespace quorin::dnp3
