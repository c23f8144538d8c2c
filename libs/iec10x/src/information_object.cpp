#include "quorin/iec10x/information_object.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <limits>

#include "layout.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/log/log.hpp"

namespace quorin::iec10x {
namespace {

using Flag = RedisRecord::Flag;
using Type = RedisRecord::Type;

constexpr std::size_t kLongestFlag = 2;  // of those below, and of "er"
constexpr std::pair<Flag, bool AsduConversion::*> kFlags[] = {
    {Flag::ov, &AsduConversion::ov}, {Flag::bl, &AsduConversion::bl}, {Flag::sb, &AsduConversion::sb},
    {Flag::nt, &AsduConversion::nt}, {Flag::iv, &AsduConversion::iv}, {Flag::t, &AsduConversion::t},
    {Flag::se, &AsduConversion::se}, {Flag::cy, &AsduConversion::cy}, {Flag::ca, &AsduConversion::ca},
};

// By the field that holds the value.
constexpr std::pair<Field, Type> kRecordTypes[] = {
    {kSiq, Type::SP},   {kSco, Type::SP},      {kDiq, Type::DP}, {kDco, Type::DP},
    {kVti, Type::STEP}, {kRco, Type::STEP},    {kBsi, Type::BS}, {kNva, Type::INT},
    {kSva, Type::SCA},  {kFloat, Type::FLOAT}, {kBcr, Type::IT},
};

std::optional<Type> RecordType(AsduType type) {
  if (type == AsduType::M_PS_NA_1) return Type::SP;
  const Field value_field = LayoutOf(type).front();
  for (const auto& [field, record_type] : kRecordTypes) {
    if (field == value_field) return record_type;
  }
  return std::nullopt;
}

bool IsMonitored(AsduType type) {
  return (type >= AsduType::M_SP_NA_1 && type <= AsduType::M_ME_ND_1) ||
         (type >= AsduType::M_SP_TB_1 && type <= AsduType::M_EP_TF_1);
}

bool HasQu(const Layout& layout) { return layout[0] == kSco || layout[0] == kDco || layout[0] == kRco; }
bool HasQl(const Layout& layout) { return layout[1] == kQos; }
bool IsCounter(const Layout& layout) { return layout[0] == kBcr; }

// 0 when the element does not tell.
std::int64_t TagTime(const AsduConversion& element) {
  if (!element.time) return 0;
  switch (element.time_kind) {
    case CP16Time2a::size:
      return element.time->milliseconds();
    case CP24Time2a::size: {
      const CP24Time2a tag(*element.time);
      return tag.GetUnixTime() == 0 ? 0 : tag.NearestUnixTime(::iec10x::UnixTimeNow());
    }
    case CP32Time2a::size:
      return CP32Time2a(*element.time).GetUnixTime();
    case CP56Time2a::size:
      return element.time->GetUnixTime();
    default:
      return 0;
  }
}

constexpr std::size_t kNumberRoom = std::numeric_limits<std::int64_t>::digits10 + 2;

// What an object's record holds beside its address, cause and flags.
struct RecordShape {
  double value = std::numeric_limits<double>::quiet_NaN();
  std::optional<Type> type;
  bool command = false;
  std::optional<int> qu, ql, sq;
};

RecordShape ShapeOf(const InformationObject& object) {
  const AsduConversion& element = object.conversion;
  const AsduType type = object.type;
  RecordShape shape;
  if ((shape.type = RecordType(type))) {
    const Layout layout = LayoutOf(type);
    if (element.value) shape.value = *element.value;
    shape.command = IsCommand(type);
    if (HasQu(layout)) shape.qu = element.qu.value_or(0);
    if (HasQl(layout)) shape.ql = element.ql.value_or(0);
    if (IsCounter(layout) && element.sequence_number) shape.sq = int{*element.sequence_number};
  } else if (type == AsduType::C_IC_NA_1 || type == AsduType::C_CS_NA_1 || type == AsduType::C_CD_NA_1) {
    if (element.value) shape.value = *element.value;
    if (type == AsduType::C_IC_NA_1) shape.qu = int{element.qoi.value_or(kStationInterrogation)};
  } else {
    QLOG_WARN(InformationObject::DEBUG_ALIAS) << "Unsupported conversion from ASDU type: " << type;
  }
  return shape;
}

// The attributes of an object's record, in the order of their keys: `flag(key)` for one without a value,
// `number(key, n)` and `text(key, text)` for the others.
template <typename Sink>
void TellAttributes(const InformationObject& object, const RecordShape& shape, Sink& sink) {
  const AsduConversion& element = object.conversion;
  const auto flag = [&](bool set, Flag name) {
    if (set) sink.flag(RedisRecord::FlagName(name));
  };
  const auto number = [&](std::string_view key, std::optional<std::int64_t> given) {
    if (given) sink.number(key, *given);
  };
  sink.number("asdu", object.common_address);
  flag(element.bl, Flag::bl);
  flag(element.ca, Flag::ca);
  flag(shape.command, Flag::cmd);
  sink.number("cot", object.cause);
  if (object.negative) sink.flag("cotn");
  flag(element.cy, Flag::cy);
  sink.number("ioa", object.ioa);
  flag(element.iv, Flag::iv);
  flag(element.nt, Flag::nt);
  sink.number("org", object.originator);
  flag(element.ov, Flag::ov);
  number("ql", shape.ql);
  number("qu", shape.qu);
  flag(element.sb, Flag::sb);
  flag(element.se, Flag::se);
  number("sq", shape.sq);
  flag(element.t, Flag::t);
  if (shape.type) sink.text("type", RedisRecord::kTypeNames[static_cast<std::size_t>(*shape.type)]);
}

const Attributes& AttributesOf(const RedisRecord& record) { return record.attributes; }
std::span<const RecordText::Attribute> AttributesOf(const RecordText& record) { return record.attributes(); }

// An attribute that has been found, as the record's Get converts it.
template <typename T>
T Number(const RedisRecord& record, std::string_view key, const std::string&) {
  return record.Get<T>(std::string(key));
}
template <typename T>
T Number(const RecordText&, std::string_view key, std::string_view text) {
  return RecordText::Number<T>(key, text);
}

bool RecordTimeKept(const InformationObject& object) {
  const AsduConversion& element = object.conversion;
  if (object.record_time == 0 || !element.time || element.time_kind != CP56Time2a::size) return false;
  CP56Time2a tag = *element.time;
  tag.set_invalid(object.record_tag.invalid());  // marking the time invalid leaves it the same time
  return tag == object.record_tag;
}

// The time that the object keeps of the record's: a tag that cannot name it goes out invalid, and the kept time makes
// it go out so again, where the tag's own reading would name another year. No record text holds a time before 1970:
// the earliest that one holds stands for it, and is as invalid in a tag.
std::int64_t KeptTime(std::int64_t ms) { return std::max<std::int64_t>(ms, 1); }

std::size_t AddressSize(const InformationObject& object) {
  return std::min<std::size_t>(object.ioa_size, sizeof object.ioa);
}

// An object without a time tag gets the current time.
std::uint64_t RecordTime(const InformationObject& object) {
  const std::int64_t time = RecordTimeKept(object) ? object.record_time : TagTime(object.conversion);
  return static_cast<std::uint64_t>(time != 0 ? time : ::iec10x::UnixTimeNow());
}

template <typename Record>
void FromRecord(InformationObject& object, const Record& record) {
  AsduConversion& element = object.conversion;
  element = {};
  object.record_time = 0;
  if (record.timestamp != 0) {
    CP56Time2a tag;
    tag.SetUnixTime(static_cast<std::int64_t>(record.timestamp));
    object.record_time = KeptTime(static_cast<std::int64_t>(record.timestamp));
    object.record_tag = tag;
    tag.set_invalid(tag.invalid() || !object.time_synchronised);
    element.Set(tag);
  }

  // One walk through the attributes finds all that the object is made of. Of a key given twice, the last counts.
  using Text = std::remove_cvref_t<decltype(AttributesOf(record).begin()->second)>;
  const Text *ioa = nullptr, *cot = nullptr, *asdu = nullptr, *org = nullptr;
  const Text *sq = nullptr, *qu = nullptr, *ql = nullptr, *qoi = nullptr;
  bool negative = false, error = false;
  for (const auto& [key, text] : AttributesOf(record)) {
    const std::string_view name = key;
    if (name.size() <= kLongestFlag) {
      error = error || name == RedisRecord::FlagName(Flag::er);
      for (const auto& [flag, member] : kFlags) {
        if (name == RedisRecord::FlagName(flag)) element.*member = true;
      }
      if (name == "sq") sq = &text;
      if (name == "qu") qu = &text;
      if (name == "ql") ql = &text;
    } else if (name == "ioa") {
      ioa = &text;
    } else if (name == "cot") {
      cot = &text;
    } else if (name == "asdu") {
      asdu = &text;
    } else if (name == "org") {
      org = &text;
    } else if (name == "qoi") {
      qoi = &text;
    } else if (name == "cotn") {
      negative = true;
    }
  }
  if (ioa) object.ioa = Number<unsigned>(record, "ioa", *ioa);
  if (cot) object.cause = static_cast<std::uint8_t>(Number<int>(record, "cot", *cot));
  if (asdu) object.common_address = Number<unsigned>(record, "asdu", *asdu);
  if (org) object.originator = static_cast<int>(Number<unsigned>(record, "org", *org));
  object.negative = negative;
  if (error) element.iv = element.nt = true;

  const AsduType type = object.type;
  if (IsMonitored(type) || IsCommand(type)) {
    const Layout layout = LayoutOf(type);
    if (IsCounter(layout) && sq) element.sequence_number = static_cast<std::uint8_t>(Number<int>(record, "sq", *sq));
    if (HasQu(layout) && qu) element.qu = Number<int>(record, "qu", *qu);
    if (HasQl(layout) && ql) element.ql = Number<int>(record, "ql", *ql);
    element.SetValue(record.value);
  } else if (type == AsduType::C_IC_NA_1) {
    // Not "qu", under which the qualifier is written.
    if (qoi) element.qoi = static_cast<std::uint8_t>(Number<int>(record, "qoi", *qoi));
  } else if (type != AsduType::C_CS_NA_1) {
    QLOG_WARN(InformationObject::DEBUG_ALIAS) << "Unsupported conversion to ASDU type: " << type;
  }
}

}  // namespace

int InformationObject::Read(ByteView data, bool sequence) {
  record_time = 0;
  ByteReader in(data);
  ioa = static_cast<std::uint32_t>(in.UintLe(sequence ? 0 : AddressSize(*this)));
  const auto address_length = static_cast<int>(in.position());
  return address_length + conversion.Set(in.Rest(), type);
}

Bytes InformationObject::Create() const {
  ByteWriter out;
  Write(out);
  return out.Release();
}

void InformationObject::Write(ByteWriter& out) const {
  out.UintLe(ioa, AddressSize(*this));
  conversion.Write(type, out);
}

bool InformationObject::TimeUnheld() const { return RecordTimeKept(*this) && record_tag.invalid(); }

RedisRecord InformationObject::toRedisRecord() const {
  struct Sink {
    void flag(std::string_view key) { record.attributes.try_emplace(key); }
    void number(std::string_view key, std::int64_t number) { record.attributes[key] = std::to_string(number); }
    void text(std::string_view key, std::string_view text) { record.attributes[key] = text; }
    RedisRecord record;
  } sink;
  const RecordShape shape = ShapeOf(*this);
  sink.record.attributes.reserve(8);
  TellAttributes(*this, shape, sink);
  sink.record.value = shape.value;
  sink.record.timestamp = RecordTime(*this);
  return std::move(sink.record);
}

void InformationObject::AppendRecordText(std::string& out) const {
  // Written into a buffer that holds the longest, so that the text grows once. Keys, numbers and the names of types
  // hold no ',' to be replaced.
  struct Sink {
    void flag(std::string_view key) {
      *at++ = ',';
      at = std::copy(key.begin(), key.end(), at);
    }
    void number(std::string_view key, std::int64_t number) {
      flag(key);
      *at++ = '=';
      // Causes and originators mostly have one digit.
      if (number >= 0 && number < 10) {
        *at++ = static_cast<char>('0' + number);
      } else {
        at = std::to_chars(at, at + kNumberRoom, number).ptr;
      }
    }
    void text(std::string_view key, std::string_view text) {
      flag(key);
      *at++ = '=';
      at = std::copy(text.begin(), text.end(), at);
    }
    char* at;
  };
  constexpr std::size_t kAttributesRoom = 20 * (8 + kNumberRoom);  // more than there are keys, each with a number
  std::array<char, RedisRecord::kHeadRoom + kAttributesRoom> text;
  const RecordShape shape = ShapeOf(*this);
  Sink sink{RedisRecord::WriteHead(text.data(), shape.value, RecordTime(*this))};
  TellAttributes(*this, shape, sink);
  out.append(text.data(), sink.at);
}

void InformationObject::fromRedisRecord(const RedisRecord& record) { FromRecord(*this, record); }
void InformationObject::fromRedisRecord(const RecordText& record) { FromRecord(*this, record); }

std::ostream& operator<<(std::ostream& out, const InformationObject& object) {
  return out << object.toRedisRecord().Str();
}

}  // namespace quorin::iec10x
