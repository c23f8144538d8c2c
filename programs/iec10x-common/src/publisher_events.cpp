#include "quorin/iec10x/publisher_events.hpp"

#include <algorithm>
#include <tuple>

#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"
#include "quorin/record_text.hpp"

namespace quorin::publisher {
namespace {

using namespace quorin::iec10x;
using Kind = RedisRecord::Type;

constexpr int kHighestCause = 0x3F;

constexpr std::pair<Kind, AsduType> kCommandTypes[] = {
    {Kind::NA, AsduType::C_SE_NC_1},  {Kind::FLOAT, AsduType::C_SE_NC_1}, {Kind::INT, AsduType::C_SE_NA_1},
    {Kind::SP, AsduType::C_SC_NA_1},  {Kind::DP, AsduType::C_DC_NA_1},    {Kind::STEP, AsduType::C_RC_NA_1},
    {Kind::SCA, AsduType::C_SE_NB_1}, {Kind::GI, AsduType::C_IC_NA_1},    {Kind::SYNC, AsduType::C_CS_NA_1},
    {Kind::BS, AsduType::C_BO_NA_1},
};

// Record is a RedisRecord or, for a plain text, the RecordText that reads it in place. Both read a text alike.
template <typename Record>
std::optional<AsduType> CommandType(const Dialect& dialect, const Record& record) {
  if (!record.Exists(RedisRecord::Flag::cmd)) return std::nullopt;
  const Kind record_kind = record.GetType();
  if (record_kind == Kind::BS && !dialect.bitstring_commands) return std::nullopt;
  for (const auto& [kind, type] : kCommandTypes) {
    if (kind == record_kind) return type;
  }
  return std::nullopt;
}

// `type`, unless the signal leaves it to its records.
template <typename Record>
AsduType TypeToSend(const Station& station, const Signal& signal, const Record& record, AsduType type) {
  if (TypeOf(signal) != AsduType::TYPEUNDEF || !station.dialect.untyped_commands) return type;
  return CommandType(station.dialect, record).value_or(type);
}

template <typename Record>
InformationObject ToObject(const Station& station, const Signal& signal, AsduType type, const Record& record,
                           bool time_synchronised) {
  InformationObject object(static_cast<std::uint8_t>(station.ioa_size), type);
  object.time_synchronised = time_synchronised;
  object.fromRedisRecord(record);
  object.common_address = static_cast<std::uint32_t>(signal.common_address);
  object.ioa = static_cast<std::uint32_t>(signal.object_address);
  if (object.cause == 0) object.cause = SPONTANEOUS;
  return object;
}

std::optional<int> CauseOf(const RedisRecord& record) { return ReadCot(record); }
std::optional<int> CauseOf(const RecordText& record) { return record.TryGetInt("cot", 0); }  // as ReadCot reads it

template <typename Record>
void CheckCause(const Record& record) {
  // A larger number would spill into the P/N and test bits.
  const int cause = CauseOf(record).value_or(-1);
  if (cause < 0 || cause > kHighestCause) throw std::invalid_argument("invalid cot");
}

// The record as an interrogation answer is compared: without its cause.
RedisRecord Comparable(RedisRecord record) {
  record.attributes.erase("cot");
  return record;
}

template <typename Record>
std::optional<Event> EventOf(const Station& station, const Record& record, bool time_synchronised) {
  CheckCause(record);
  const std::optional<unsigned> common_address = record.template GetIf<unsigned>("asdu");
  const std::optional<unsigned> object_address = record.template GetIf<unsigned>("ioa");
  if (!common_address || !object_address) throw std::invalid_argument("no address");
  const Signal* signal = station.Find({*common_address, static_cast<int>(*object_address)});
  if (signal == nullptr) throw std::invalid_argument("no such signal");
  const AsduType type = TypeToSend(station, *signal, record, TypeOf(*signal));
  return Event{signal, ToObject(station, *signal, type, record, time_synchronised)};
}

std::size_t ObjectsPerAsdu(const InformationObject& object, int room) {
  // Masters read only the first object of a command's confirmation.
  if (IsControlType(object.type)) return 1;
  const int size = object.ioa_size + static_cast<int>(ElementLength(object.type));
  return static_cast<std::size_t>(std::clamp(room / size, 1, static_cast<int>(Asdu::kMaxObjects)));
}

Asdu AsduFor(const Station& station, const InformationObject& object) {
  Asdu asdu = station.EmptyAsdu();
  asdu.type = object.type;
  asdu.common_address = object.common_address;
  asdu.cause = object.cause;
  asdu.pn = object.negative;
  asdu.originator = static_cast<std::uint16_t>(object.originator);
  return asdu;
}

}  // namespace

bool EventIntake::Convert(const std::string& text, std::string& stored) {
  if (RecordText record; record.Read(text)) return Convert(record, text, stored);
  return Convert(RedisRecord::Parse(text), text, stored);
}

template <typename Record>
bool EventIntake::Convert(const Record& record, const std::string& text, std::string& stored) {
  CheckCause(record);
  const AsduType type = CommandType(station_.dialect, record).value_or(TypeOf(signal_));
  // The list holds plain times. Whether the clock counts as synchronised is decided when they are sent.
  InformationObject object = ToObject(station_, signal_, type, record, true);
  if (object.cause == INTERROGATED) {
    // Answers are few beside events, so they are the ones parsed again.
    const RedisRecord answer = Comparable(RedisRecord::Parse(text));
    const RedisRecord last = last_text_ ? Comparable(RedisRecord::Parse(*last_text_)) : last_;
    if (answer.value == last.value && answer.attributes == last.attributes) {
      QLOG_DEBUG(station_.dialect.log_prefix) << "Dropped INROGEN event: " << answer.Str();
      return false;
    }
    object.cause = SPONTANEOUS;
  }
  // The text of the last record is kept, as it is short and takes no allocation once its string has grown.
  if (!last_text_) last_text_.emplace();
  last_text_->assign(text);
  object.AppendRecordText(stored);
  return true;
}

void EventIntake::Remember(RedisRecord record) {
  last_ = Comparable(std::move(record));
  last_text_.reset();
}

std::optional<Event> ReadEvent(const Station& station, const std::string& text, bool time_synchronised) try {
  if (RecordText record; record.Read(text)) return EventOf(station, record, time_synchronised);
  return EventOf(station, RedisRecord::Parse(text), time_synchronised);
} catch (const std::exception& error) {
  QLOG_WARN(station.dialect.log_prefix) << "Dropping event " << text << ": " << error.what();
  return std::nullopt;
}

bool PassesCauseFilter(const Station& station, const Event& event) {
  const int cause = event.object.cause;
  const bool dropped = IsControlType(TypeOf(*event.signal))
                           ? cause == SPONTANEOUS || cause == INTERROGATED
                           : cause == ACTIVATION || cause == ACTIVATION_CON || cause == ACTIVATION_TERM;
  if (dropped) QLOG_DEBUG(station.dialect.log_prefix) << "Dropping event " << event.object;
  return !dropped;
}

InformationObject InterrogatedObject(const Station& station, const Signal& signal, RedisRecord record) {
  record.timestamp = 0;
  const AsduType type = TypeToSend(station, signal, record, station.dialect.interrogation_type(TypeOf(signal)));
  InformationObject object = ToObject(station, signal, type, record, true);
  object.cause = INTERROGATED;
  object.negative = false;
  object.originator = 0;
  return object;
}

std::vector<Asdu> Pack(const Station& station, std::vector<InformationObject> objects, int room) {
  // An object may go into the ASDU that holds the last object of its address, or into a later one. Where that was is
  // found through the objects of each address, in their order; addresses mostly come once.
  constexpr std::size_t kNone = -1;
  std::vector<std::pair<Address, std::size_t>> order;  // sorted, the positions of an address stay in their order
  order.reserve(objects.size());
  for (std::size_t position = 0; position < objects.size(); ++position) {
    if (IsSupported(objects[position].type)) order.emplace_back(AddressOf(objects[position]), position);
  }
  std::sort(order.begin(), order.end());
  std::vector<std::size_t> previous(objects.size(), kNone);  // the object before, of the same address
  for (std::size_t rank = 1; rank < order.size(); ++rank) {
    if (order[rank].first == order[rank - 1].first) previous[order[rank].second] = order[rank - 1].second;
  }
  std::vector<std::size_t> holder(objects.size(), 0);  // the ASDU of each object

  // The ASDUs that have room, by header, each list in the order they were made; and how many objects fit into one.
  using Header = std::tuple<AsduType, std::uint32_t, int, bool>;
  struct Group {
    Group(const Header& group_header, std::size_t objects) : header(group_header), fits(objects) {}
    Header header;
    std::size_t fits;
    std::vector<std::size_t> unfilled;
  };
  std::vector<Group> groups;
  std::vector<Asdu> asdus;
  for (std::size_t position = 0; position < objects.size(); ++position) {
    InformationObject& object = objects[position];
    if (!IsSupported(object.type)) {
      QLOG_WARN(station.dialect.log_prefix) << "Skipping unsupported type " << static_cast<int>(object.type);
      continue;
    }
    const Header header{object.type, object.common_address, object.cause, object.negative};
    // Objects of one header mostly come together, so the newest groups are looked at first.
    const auto found =
        std::find_if(groups.rbegin(), groups.rend(), [&](const Group& entry) { return entry.header == header; });
    Group& group = found == groups.rend() ? groups.emplace_back(header, ObjectsPerAsdu(object, room)) : *found;
    std::vector<std::size_t>& candidates = group.unfilled;

    const std::size_t earliest = previous[position] == kNone ? 0 : holder[previous[position]];
    auto chosen = std::lower_bound(candidates.begin(), candidates.end(), earliest);
    if (chosen == candidates.end()) {
      chosen = candidates.insert(chosen, asdus.size());
      asdus.emplace_back(AsduFor(station, object)).objects.reserve(std::min(group.fits, objects.size() - position));
    }
    const std::size_t index = holder[position] = *chosen;
    if (asdus[index].objects.size() + 1 == group.fits) candidates.erase(chosen);
    asdus[index].objects.push_back(std::move(object));
  }
  return asdus;
}

void RefreshInterrogation(std::deque<Asdu>& waiting, const std::vector<InformationObject>& events) {
  if (waiting.empty() || events.empty()) return;
  std::map<Address, const InformationObject*> newest;
  for (const InformationObject& event : events) newest[AddressOf(event)] = &event;

  for (Asdu& asdu : waiting) {
    if (asdu.cause != INTERROGATED) continue;
    for (InformationObject& object : asdu.objects) {
      if (const auto event = newest.find(AddressOf(object)); event != newest.end()) {
        object.conversion = event->second->conversion;
        object.record_time = event->second->record_time;
        object.record_tag = event->second->record_tag;
      }
    }
  }
}

void TimeQualityhandle(Asdu& asdu, bool time_synchronised) {
  for (InformationObject& object : asdu.objects) {
    if (object.conversion.time) object.conversion.time->set_invalid(!time_synchronised || object.TimeUnheld());
  }
}

}  // namespace quorin::publisher
