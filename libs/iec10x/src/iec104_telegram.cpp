#include "quorin/iec10x/iec104_telegram.hpp"

#include "names.hpp"
#include "quorin/iec10x/iec104_stream.hpp"
#include "quorin/log/log.hpp"

namespace quorin::iec104 {
namespace {

constexpr const char* kLog = "IEC104";
constexpr std::size_t kPrefixLength = 2;  // the start and length octets
constexpr std::size_t kControlLength = 4;

std::uint16_t ReadSequence(ByteReader& in) { return in.U16Le() >> 1; }

std::uint16_t SequenceField(std::uint16_t number) { return static_cast<std::uint16_t>(number << 1); }

// The control octets of an I-frame: the send number, then the receive number.
void WriteIControl(SpanWriter& out, std::uint16_t ns, std::uint16_t nr) {
  out.U16Le(SequenceField(ns)).U16Le(SequenceField(nr));
}

ByteReader ControlOnly(ByteView apci) {
  if (apci.size() != kControlLength) throw DecodeError("Invalid length");
  return ByteReader(apci);
}

}  // namespace

int Telegram::ReadFrame(ByteView buffer) {
  if (buffer.empty()) return 0;
  const auto length = ApduLength(buffer);
  if (buffer.size() < kPrefixLength + kControlLength) {
    QLOG_WARN(kLog) << "Incomplete header";
    return 0;
  }
  if (buffer.size() < *length) {
    QLOG_WARN(kLog) << "Incomplete data";
    return 0;
  }

  const ByteView apci = buffer.first(*length).subspan(kPrefixLength);
  if ((apci[0] & 1) == 0) {
    format = Format::I;
    ReadIFrame(apci);
  } else if (apci[0] & 2) {
    format = Format::U;
    ReadUFrame(apci);
  } else {
    format = Format::S;
    ReadSFrame(apci);
  }
  return static_cast<int>(*length);
}

int Telegram::ReadIFrame(ByteView apci) {
  ByteReader in(apci);
  ns = ReadSequence(in);
  nr = ReadSequence(in);
  const std::size_t count = ReadHeader(in);
  if (!IsSupported(type) && in.remaining() >= ioa_size) {
    QLOG_WARN(kLog) << "UNSUPPORTED Data Type";
    iec10x::InformationObject object = MakeObject();
    object.raw = ToBytes(in.Rest());
    object.ioa = static_cast<std::uint32_t>(ByteReader(object.raw).UintLe(ioa_size));
    objects.push_back(std::move(object));
  } else if (!ReadObjects(in, count)) {
    throw DecodeError("Failed to read information objects");
  }
  return static_cast<int>(apci.size());
}

int Telegram::ReadSFrame(ByteView apci) {
  ByteReader in = ControlOnly(apci);
  in.Skip(2);
  nr = ReadSequence(in);
  return kControlLength;
}

int Telegram::ReadUFrame(ByteView apci) {
  utype = static_cast<UType>(ControlOnly(apci).U8());
  return kControlLength;
}

Bytes Telegram::MakeFrame() const {
  ByteWriter out(kPrefixLength + 0xFF);
  out.U8(FRAME_START).U8(0);
  switch (format) {
    case Format::U:
      out.U32Le(static_cast<std::uint8_t>(utype));
      break;
    case Format::S:
      out.U16Le(1).U16Le(SequenceField(nr));
      break;
    case Format::I:
      out.Append(std::array<std::uint8_t, kControlLength>{});
      WriteHeader(out, objects.size());
      for (const auto& object : objects) {
        if (object.raw.empty()) {
          object.Write(out);
        } else {
          out.Append(object.raw);
        }
      }
      break;
  }
  Bytes frame = out.Release();
  const std::size_t length = frame.size() - kPrefixLength;
  if (length > 0xFF) throw std::length_error("APDU is too long");
  SpanWriter in_place(frame);
  in_place.Take(1);
  in_place.U8(static_cast<std::uint8_t>(length));
  if (format == Format::I) WriteIControl(in_place, ns, nr);
  return frame;
}

void WriteSequenceNumbers(ByteSpan frame, std::uint16_t ns, std::uint16_t nr) {
  SpanWriter in_place(frame);
  in_place.Take(kPrefixLength);
  WriteIControl(in_place, ns, nr);
}

std::ostream& operator<<(std::ostream& out, Telegram::UType type) {
  static constexpr iec10x::Name kNames[] = {{0x07, "START_ACT"}, {0x0B, "START_CNF"}, {0x13, "STOP_ACT"},
                                            {0x23, "STOP_CNF"},  {0x43, "TEST_ACT"},  {0x83, "TEST_CNF"}};
  return iec10x::PrintName(out, type, kNames);
}

std::ostream& operator<<(std::ostream& out, const Telegram& telegram) {
  if (telegram.format == Telegram::Format::U) return out << "[U Frame] TYPE: " << telegram.utype;
  if (telegram.format == Telegram::Format::S) return out << "[S Frame] S(R): " << telegram.nr;
  if (telegram.format != Telegram::Format::I) return out << "Invalid frame";

  out << "[I Frame] TYPE: " << static_cast<int>(telegram.type) << " S(R): " << telegram.nr << " S(T): " << telegram.ns
      << " SQ: " << telegram.sq << " CTE: " << telegram.test << " CPN: " << telegram.pn
      << " COT: " << int{telegram.cause} << " ORIG: " << telegram.originator << " ADDRESS: " << telegram.common_address;
  for (std::size_t i = 0; i < telegram.objects.size(); ++i) out << "\n\tOBJ[" << i << "] " << telegram.objects[i];
  return out;
}

}  // namespace quorin::iec104
