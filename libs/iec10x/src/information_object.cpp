#include "quorin/iec10x/information_object.hpp"

#include "layout.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/log/log.hpp"

namespace quorin::iec10x {
namespace {

using Flag = RedisRecord::Flag;
using Type = RedisRecord::Type;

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

void SetTypeAndQualifiers(RedisRecord& record, AsduType type, const AsduConversion& element) {
  if (const auto record_type = RecordType(type)) {
    const Layout layout = LayoutOf(type);
    record.SetType(*record_type);
    if (element.value) record.value = *element.value;
    if (IsCommand(type)) record.Set(Flag::cmd);
    if (HasQu(layout)) record.Set("qu", element.qu.value_or(0));
    if (HasQl(layout)) record.Set("ql", element.ql.value_or(0));
    if (IsCounter(layout) && element.sequence_number) record.Set("sq", int{*element.sequence_number});
  } else if (type == AsduType::C_IC_NA_1 || type == AsduType::C_CS_NA_1 || type == AsduType::C_CD_NA_1) {
    if (element.value) record.value = *element.value;
    if (type == AsduType::C_IC_NA_1) record.Set("qu", int{element.qoi.value_or(kStationInterrogation)});
  } else {
    QLOG_WARN(InformationObject::DEBUG_ALIAS) << "Unsupported conversion from ASDU type: " << type;
  }
}

void TakeValueAndQualifiers(AsduConversion& element, AsduType type, const RedisRecord& record) {
  if (IsMonitored(type) || IsCommand(type)) {
    const Layout layout = LayoutOf(type);
    if (IsCounter(layout) && record.Exists("sq")) {
      element.sequence_number = static_cast<std::uint8_t>(record.Get<int>("sq"));
    }
    if (HasQu(layout) && record.Exists("qu")) element.qu = record.Get<int>("qu");
    if (HasQl(layout) && record.Exists("ql")) element.ql = record.Get<int>("ql");
    element.SetValue(record.value);
  } else if (type == AsduType::C_IC_NA_1) {
    // Not "qu", under which the qualifier is written.
    if (record.Exists("qoi")) element.qoi = static_cast<std::uint8_t>(record.Get<int>("qoi"));
  } else if (type != AsduType::C_CS_NA_1) {
    QLOG_WARN(InformationObject::DEBUG_ALIAS) << "Unsupported conversion to ASDU type: " << type;
  }
}

bool RecordTimeKept(const InformationObject& object) {
  const AsduConversion& element = object.conversion;
  if (object.record_time == 0 || !element.time || element.time_kind != CP56Time2a::size) return false;
  CP56Time2a tag = *element.time;
  tag.set_invalid(object.record_tag.invalid());  // marking the time invalid leaves it the same time
  return tag == object.record_tag;
}

std::size_t AddressSize(const InformationObject& object) {
  return std::min<std::size_t>(object.ioa_size, sizeof object.ioa);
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

RedisRecord InformationObject::toRedisRecord() const {
  RedisRecord record;
  record.attributes.reserve(8);
  // In key order, as they are kept.
  record.Set("asdu", unsigned{common_address});
  record.Set("cot", int{cause});
  if (negative) record.Set("cotn");
  record.Set("ioa", unsigned{ioa});
  record.Set("org", originator);
  for (const auto& [flag, member] : kFlags) {
    if (conversion.*member) record.Set(flag);
  }
  SetTypeAndQualifiers(record, type, conversion);
  const std::int64_t time = RecordTimeKept(*this) ? record_time : TagTime(conversion);
  record.timestamp = time != 0 ? time : ::iec10x::UnixTimeNow();
  return record;
}

void InformationObject::fromRedisRecord(const RedisRecord& record) {
  if (const auto number = record.GetIf<unsigned>("ioa")) ioa = *number;
  if (const auto number = record.GetIf<int>("cot")) cause = static_cast<std::uint8_t>(*number);
  if (const auto number = record.GetIf<unsigned>("asdu")) common_address = *number;
  if (const auto number = record.GetIf<unsigned>("org")) originator = static_cast<int>(*number);
  negative = record.Exists("cotn");

  conversion = {};
  record_time = 0;
  if (record.timestamp != 0) {
    CP56Time2a tag;
    tag.SetUnixTime(static_cast<std::int64_t>(record.timestamp));
    tag.set_invalid(!time_synchronised);
    conversion.Set(tag);
    record_time = static_cast<std::int64_t>(record.timestamp);
    record_tag = tag;
  }
  // A record has a few attributes and there are many flags, so the attributes are the ones walked.
  bool error = false;
  for (const auto& [key, attribute] : record.attributes) {
    error = error || key == RedisRecord::FlagName(Flag::er);
    for (const auto& [flag, member] : kFlags) {
      if (key == RedisRecord::FlagName(flag)) conversion.*member = true;
    }
  }
  if (error) conversion.iv = conversion.nt = true;
  TakeValueAndQualifiers(conversion, type, record);
}

std::ostream& operator<<(std::ostream& out, const InformationObject& object) {
  return out << object.toRedisRecord().Str();
}

}  // namespace quorin::iec10x
