#include "quorin/dnp3/apdu.hpp"

#include "names.hpp"
#include "quorin/dnp3/objects.hpp"

namespace quorin::dnp3 {
namespace {

constexpr std::uint8_t kFir = 0x80;
constexpr std::uint8_t kFin = 0x40;
constexpr std::uint8_t kCon = 0x20;
constexpr std::uint8_t kUns = 0x10;

constexpr Name kFunctionNames[] = {
    {0, "CONFIRM"},
    {1, "READ"},
    {2, "WRITE"},
    {3, "SELECT"},
    {4, "OPERATE"},
    {5, "DIRECT_OPERATE"},
    {6, "DIRECT_OPERATE_NR"},
    {20, "ENABLE_UNSOLICITED"},
    {21, "DISABLE_UNSOLICITED"},
    {23, "DELAY_MEASURE"},
    {24, "RECORD_CURRENT_TIME"},
    {129, "RESPONSE"},
    {130, "UNSOLICITED_RESPONSE"},
};

std::string ObjectName(const ObjectBlock& block) {
  return "Group" + std::to_string(block.group) + "Var" + std::to_string(block.variation);
}

void ReadRangeField(ByteReader& in, ObjectBlock& block) {
  switch (block.qualifier) {
    case Qualifier::ALL:
      return;
    case Qualifier::RANGE_8:
    case Qualifier::RANGE_16: {
      const std::size_t size = block.qualifier == Qualifier::RANGE_8 ? 1 : 2;
      block.start = in.UintLe(size);
      const std::uint32_t stop = in.UintLe(size);
      if (stop < block.start) throw DecodeError("Range ends before it starts");
      block.count = stop - block.start + 1;
      return;
    }
    case Qualifier::COUNT_8:
    case Qualifier::INDEXED_8:
      block.count = in.U8();
      return;
    case Qualifier::COUNT_16:
    case Qualifier::INDEXED_16:
      block.count = in.U16Le();
      return;
  }
  throw DecodeError("Unsupported qualifier " + std::to_string(static_cast<int>(block.qualifier)));
}

std::size_t DataSize(const ObjectBlock& block, bool has_objects) {
  const std::size_t prefixes = block.count * block.prefix_size();
  if (!has_objects || block.count == 0) return prefixes;
  const std::optional<std::size_t> bits = ObjectBits(block.group, block.variation);
  if (!bits) throw UnknownObject("Unknown object " + ObjectName(block));
  if (*bits % 8 != 0 && prefixes != 0) throw DecodeError("Packed objects cannot have an index each");
  return prefixes + (block.count * *bits + 7) / 8;
}

}  // namespace

Apdu DecodeApdu(ByteView fragment) {
  ByteReader in(fragment);
  const std::uint8_t control = in.U8();
  Apdu apdu{.function = static_cast<Function>(in.U8()),
            .sequence = static_cast<std::uint8_t>(control & 0x0F),
            .first = (control & kFir) != 0,
            .final = (control & kFin) != 0,
            .confirm = (control & kCon) != 0,
            .unsolicited = (control & kUns) != 0};
  if (apdu.is_response()) apdu.iin = in.U16Le();
  apdu.objects = ToBytes(in.Rest());
  return apdu;
}

ApduHeader EncodeHeader(const Apdu& apdu) {
  ApduHeader header;
  header.bytes[0] = (apdu.first ? kFir : 0) | (apdu.final ? kFin : 0) | (apdu.confirm ? kCon : 0) |
                    (apdu.unsolicited ? kUns : 0) | apdu.sequence;
  header.bytes[1] = static_cast<std::uint8_t>(apdu.function);
  header.size = 2;
  if (apdu.is_response()) {
    header.bytes[2] = apdu.iin & 0xFF;
    header.bytes[3] = apdu.iin >> 8;
    header.size = 4;
  }
  return header;
}

Bytes EncodeApdu(const Apdu& apdu) {
  return ByteWriter(kResponseHeaderSize + apdu.objects.size())
      .Append(EncodeHeader(apdu).view())
      .Append(apdu.objects)
      .Release();
}

std::string Describe(const Apdu& apdu) {
  std::string text = BitText("FIR", apdu.first) + BitText("FIN", apdu.final) + BitText("CON", apdu.confirm) +
                     BitText("UNS", apdu.unsolicited) + "SEQ: " + std::to_string(apdu.sequence) +
                     " FUNC: " + NameOf(apdu.function, kFunctionNames);
  if (apdu.is_response()) text += " IIN: " + ToHex(ByteWriter().U16Le(apdu.iin).bytes(), " ");
  return text;
}

std::vector<ObjectBlock> ReadBlocks(const Apdu& apdu) {
  const bool names_only = apdu.function == Function::READ || apdu.function == Function::ENABLE_UNSOLICITED ||
                          apdu.function == Function::DISABLE_UNSOLICITED;
  std::vector<ObjectBlock> blocks;
  for (ByteReader in(apdu.objects); !in.empty();) {
    ObjectBlock block{.group = in.U8(), .variation = in.U8(), .qualifier = static_cast<Qualifier>(in.U8())};
    ReadRangeField(in, block);
    block.data = in.Take(DataSize(block, !names_only));
    blocks.push_back(block);
  }
  return blocks;
}

std::string Describe(const ObjectBlock& block) {
  if (block.qualifier == Qualifier::ALL) return ObjectName(block) + ", all objects";
  if (!block.is_range()) return ObjectName(block) + ", count " + std::to_string(block.count);
  return ObjectName(block) + ", " + std::to_string(block.start) + " to " +
         std::to_string(block.start + block.count - 1);
}

ByteWriter& WriteHeader(ByteWriter& out, std::uint8_t group, std::uint8_t variation, Qualifier qualifier) {
  return out.U8(group).U8(variation).U8(static_cast<std::uint8_t>(qualifier));
}

Bytes ClassHeaders(Classes classes) {
  ByteWriter out;
  for (const int number : {1, 2, 3, 0}) {
    if ((classes & ClassBit(number)) != 0) WriteHeader(out, group::kClass, number + 1, Qualifier::ALL);
  }
  return out.Release();
}

}  // namespace quorin::dnp3
