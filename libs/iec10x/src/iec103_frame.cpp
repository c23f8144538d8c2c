#include "quorin/iec10x/iec103_frame.hpp"

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/log/log.hpp"

namespace quorin::iec103 {
namespace {

namespace ft12 = iec10x::ft12;

constexpr std::size_t kFixedLength = 5;
constexpr std::size_t kBodyHeader = 8;  // from the control field to the information number

struct ElementKind {
  std::uint8_t type;
  unsigned size;
  void (*print)(std::ostream& out, const Frame& frame, unsigned index);
};

template <typename Element, typename Type>
constexpr ElementKind Kind(Type type) {
  return {static_cast<std::uint8_t>(type), Element::size,
          [](std::ostream& out, const Frame& frame, unsigned index) { out << frame.GetElement<Element>(index); }};
}

constexpr ElementKind kMonitorKinds[] = {
    Kind<M_TTM_TA_3>(AsduTypeC::TTM_TA), Kind<M_TMR_TA_3>(AsduTypeC::TMR_TA),
    Kind<M_MEI_NA_3>(AsduTypeC::MEI_NA), Kind<M_TME_TA_3>(AsduTypeC::TME_TA),
    Kind<M_IRC_NA_3>(AsduTypeC::IRC_NA), Kind<iec10x::CP56Time2a>(AsduTypeC::SYN_TA),
    Kind<M_TGI_NA_3>(AsduTypeC::TGI_NA), Kind<M_MEII_NA_3>(AsduTypeC::MEII_NA),
    Kind<M_GD_XA_3>(AsduTypeC::GD_XA),   Kind<M_GI_XA_3>(AsduTypeC::GI_XA),
    Kind<M_LRD_TA_3>(AsduTypeC::LRD_TA), Kind<M_RTD_TA_3>(AsduTypeC::RTD_TA),
    Kind<M_RTC_NA_3>(AsduTypeC::RTC_NA), Kind<M_RTT_NA_3>(AsduTypeC::RTT_NA),
    Kind<M_TOT_NA_3>(AsduTypeC::TOT_NA), Kind<M_TOV_NA_3>(AsduTypeC::TOV_NA),
    Kind<M_EOT_NA_3>(AsduTypeC::EOT_NA),
};

constexpr ElementKind kControlKinds[] = {
    Kind<iec10x::CP56Time2a>(AsduTypeM::SYN_TA), Kind<C_IGI_NA_3>(AsduTypeM::IGI_NA),
    Kind<M_GD_XA_3>(AsduTypeM::GD_NA),           Kind<C_GRC_NA_3>(AsduTypeM::GRC_NA),
    Kind<C_GC_NA_3>(AsduTypeM::GC_NA),           Kind<C_ODT_NA_3>(AsduTypeM::ODT_NA),
    Kind<C_ODT_NA_3>(AsduTypeM::ADT_NA),
};

const ElementKind* KindOf(const Frame& frame) {
  using Kinds = std::span<const ElementKind>;
  for (const ElementKind& kind : frame.control.prm() ? Kinds(kControlKinds) : Kinds(kMonitorKinds)) {
    if (kind.type == frame.type) return &kind;
  }
  return nullptr;
}

int Reject(const char* reason) {
  QLOG_WARN("IEC103M") << reason;
  return 0;
}

void Clear(Frame& frame) {
  frame = Frame();
  frame.start = frame.start_repeated = 0;
}

template <typename Type, typename Cause>
void PrintTypeToCause(std::ostream& out, const Frame& frame) {
  out << " TYPE: " << static_cast<Type>(frame.type) << " SQ: " << frame.sq()
      << " Element count: " << frame.element_count() << " COT: " << static_cast<Cause>(frame.cause);
}

}  // namespace

std::uint8_t FrameBase::CheckSum(ByteView octets) { return checksum::Sum8(octets); }

int Frame::Read(ByteView data) {
  if (!data.empty() && data.front() == ft12::kStartFixed) return ReadFixed(data);
  if (!data.empty() && data.front() == ft12::kStartVariable) return ReadVar(data);
  return Reject("Invalid frame start");
}

int Frame::ReadFixed(ByteView data) {
  Clear(*this);
  if (data.size() < kFixedLength) return Reject("Incomplete fixed frame");
  ByteReader in(data);
  const std::uint8_t first = in.U8();
  const ByteView body = in.Take(2);
  if (first != ft12::kStartFixed || in.U8() != CheckSum(body) || in.U8() != BYTE_STOP) {
    return Reject("Invalid fixed frame");
  }
  control.octet = body[0];
  link_address = body[1];
  return kFixedLength;
}

int Frame::ReadVar(ByteView data) {
  Clear(*this);
  if (data.size() < ft12::kVariableHeader + kBodyHeader) return Reject("Incomplete var frame data");
  ByteReader in(data);
  for (std::uint8_t* octet : {&start, &length, &length_repeated, &start_repeated, &control.octet, &link_address, &type,
                              &vsq, &cause, &common_address, &function_type, &info_number}) {
    *octet = in.U8();
  }
  if (length != length_repeated || length < kBodyHeader) return Reject("Invalid var frame size");
  if (data.size() < length + ft12::kVariableOverhead) return Reject("Incomplete var frame");
  const ByteView element_octets = in.Take(length - kBodyHeader);
  if (in.U8() != CheckSum(data.subspan(ft12::kVariableHeader, length))) return Reject("Invalid var frame checksum");
  elements = ToBytes(element_octets);
  return static_cast<int>(length + ft12::kVariableOverhead);
}

unsigned Frame::ElementSize() const {
  const ElementKind* kind = KindOf(*this);
  return kind ? kind->size : 0;
}

ByteView Frame::ElementOctets(unsigned index, std::size_t size) const {
  if (index >= element_count() || (index + 1) * size > elements.size()) {
    throw std::range_error("Element index is out of range");
  }
  return ByteView(elements).subspan(index * size, size);
}

Bytes Frame::CreateFixed() const { return ft12::FixedFrame(std::array{control.octet, link_address}); }

Bytes Frame::CreateVariable() const {
  const std::array header{control.octet, link_address, type, vsq, cause, common_address, function_type, info_number};
  Bytes frame = ft12::VariableFrame(ByteWriter().Append(header).Append(elements).bytes());
  frame[0] = start;
  frame[3] = start_repeated;
  return frame;
}

std::ostream& operator<<(std::ostream& out, const Frame& frame) {
  out << frame.control << " LINK: " << int{frame.link_address};
  frame.control.prm() ? PrintTypeToCause<AsduTypeM, CotM>(out, frame) : PrintTypeToCause<AsduTypeC, CotC>(out, frame);
  out << " ASDU address: " << int{frame.common_address}
      << " FUN type: " << static_cast<VariableFrameBase::FunctionType>(frame.function_type)
      << " Info number: " << int{frame.info_number};

  const ElementKind* kind = KindOf(frame);
  for (unsigned i = 0; i < frame.element_count() && (i + 1) * frame.ElementSize() <= frame.elements.size(); ++i) {
    out << "\n\t INFO " << i << ": ";
    if (kind) kind->print(out, frame, i);
  }
  return out;
}

}  // namespace quorin::iec103
