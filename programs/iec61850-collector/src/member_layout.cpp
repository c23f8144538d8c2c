/*
 * Locates a signal's value, quality and time inside a reported member by position.
 * ParseReportValuesToRedisRecord wraps the member in a Layout and picks the method for the
 * signal's class; that method works out the indices, and With fetches the quality and time and
 * checks them. An index past the end becomes a null pointer, which the helpers pass on, so a
 * member that does not fit ends as nullopt instead of an out-of-range access.
 */
#include "member_layout.hpp"

#include <algorithm>

#include "log_prefixes.hpp"
#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"

namespace Iec61850Collector {
namespace {

using Iec61850::CommonDataClass;
using quorin::iec61850::Kind;
using quorin::iec61850::Value;
using Result = std::optional<Reading>;

// Accepts a null structure, so lookups can be nested without a check in between.
const Value* Component(const Value* structure, std::size_t index) {
  return structure && index < structure->items().size() ? &structure->items()[index] : nullptr;
}

// Without a dot, rfind returns npos and adding 1 wraps to 0, so the whole path is returned.
std::string_view LastPart(std::string_view path) { return path.substr(path.rfind('.') + 1); }

// Splits a path such as "instCVal.mag.f" into first_ "instCVal", next_to_last_ "mag" and last_
// "f". For a plain "stVal", first_ and last_ are the same and next_to_last_ is empty. It holds
// only views and a reference, so the attribute text and the member must outlive it.
class Layout {
 public:
  Layout(std::string_view attribute, const Value& member)
      : member_(member),
        n_(member.items().size()),
        first_(attribute.substr(0, attribute.find('.'))),
        last_(LastPart(attribute)),
        next_to_last_(last_ == attribute ? "" : LastPart(attribute.substr(0, attribute.rfind('.')))) {}

  Result Status() const { return With(At(0), 1); }

  Result Activation() const {
    if (n_ == 6) return Named({"general", "phsA", "phsB", "phsC"});
    if (n_ == 5) return Named({"general", "neut"});
    // Four components are either general, neut, quality and time, or general, quality, time and
    // one more. A time at index 2 marks the second form, which is left to Status below.
    if (n_ == 4 && !Is(2, Kind::kUtcTime) && (last_ == "general" || last_ == "neut")) return Named({"general", "neut"});
    if (n_ < 5 && last_ == "general") return Status();
    QLOG_ERROR(kReportLog) << "ACT CDC can't resolve structure";
    return std::nullopt;
  }

  // Each count is the number of listed attributes plus two, for quality and time: ten names make
  // 12 components.
  Result DirectionalActivation() const {
    switch (n_) {
      case 12:
        return Named(
            {"general", "dirGeneral", "phsA", "dirPhsA", "phsB", "dirPhsB", "phsC", "dirPhsC", "neut", "dirNeut"});
      case 10:
        return Named({"general", "dirGeneral", "phsA", "dirPhsA", "phsB", "dirPhsB", "phsC", "dirPhsC"});
      case 6:
        return Named({"general", "dirGeneral", "neut", "dirNeut"});
      case 4:
        return Named({"general", "dirGeneral"});
      default:
        return std::nullopt;
    }
  }

  // Quality and time are the last two components: with five, they are at 3 and 4. Below two
  // components n_ - 2 wraps around, but Measurement has then returned null and With yields
  // nothing.
  Result Measured() const { return With(Analogue(Measurement("instMag", "mag", 5)), n_ - 2); }
  Result ComplexMeasured() const { return With(Vector(Measurement("instCVal", "cVal", 6)), n_ - 2); }

  Result Sampled() const {
    // Two components leave no room for a time stamp, so the current time takes its place.
    if (n_ == 2) return With(Analogue(At(0)), 1, quorin::NowMs());
    return n_ == 3 ? With(Analogue(At(0)), 1) : std::nullopt;
  }

  Result Controllable() const {
    const std::size_t index = StatusIndex(0);
    return With(At(index), index + 1);
  }

  Result StepPosition() const {
    const std::size_t index = StatusIndex(1);
    if (last_ != "posVal" && last_ != "transInd") return std::nullopt;
    // The status is itself a structure, with posVal first and transInd second.
    return With(Component(At(index), last_ == "posVal" ? 0 : 1), index + 1);
  }

  Result ControllableAnalogue() const {
    const std::size_t index = StatusIndex(1);
    return first_ == "mxVal" ? With(Analogue(At(index)), index + 1) : std::nullopt;
  }

 private:
  const Value* At(std::size_t index) const { return Component(&member_, index); }
  bool Is(std::size_t index, Kind kind) const { return At(index) && At(index)->kind() == kind; }

  Result With(const Value* value, std::size_t quality_index, std::uint64_t time_ms) const {
    const auto quality = value && At(quality_index) ? At(quality_index)->AsBits() : std::nullopt;
    if (!quality) return std::nullopt;
    return Reading{value, static_cast<std::uint16_t>(*quality), time_ms};
  }

  // In every class the time follows the quality.
  Result With(const Value* value, std::size_t quality_index) const {
    // A missing or unreadable time rejects the whole reading rather than passing on a time of 0.
    const auto time = Is(quality_index + 1, Kind::kUtcTime) ? At(quality_index + 1)->AsEpochMs() : std::nullopt;
    return time ? With(value, quality_index, *time) : std::nullopt;
  }

  // For a member that starts with these attributes, followed by the quality.
  Result Named(std::initializer_list<std::string_view> attributes) const {
    const auto* found = std::ranges::find(attributes, last_);
    if (found == attributes.end()) return std::nullopt;
    // The place in the list is the index in the member, and the list's size is that of the
    // quality. For "neut" in {"general", "neut"}, the value is at 1, the quality at 2 and the time
    // at 3.
    return With(At(static_cast<std::size_t>(found - attributes.begin())), attributes.size());
  }

  // The instantaneous value is optional and comes first. Without it, the second component is a range or the quality.
  const Value* Measurement(std::string_view instantaneous, std::string_view deadbanded, std::size_t full_size) const {
    if (n_ < 3 || n_ > full_size) return nullptr;
    // With three components the second must be the quality. With four, a structure at index 1
    // means both values are present; otherwise the only value is the deadbanded one, at index 0.
    const bool has_both = n_ > 3 && Is(1, Kind::kStructure);
    if (first_ == deadbanded) return At(has_both ? 1 : 0);
    return first_ == instantaneous && (has_both || n_ == full_size) ? At(0) : nullptr;
  }

  // Up to two components (origin, ctlNum) precede the status of a control; the time stamp shows how many.
  std::size_t StatusIndex(std::size_t least) const {
    if (n_ == 3) return 0;
    // The time lies two places after the status. For origin, ctlNum, status, quality and time it
    // is at 4, so the result is 2.
    for (std::size_t index = least; index <= 2; ++index) {
      if (Is(index + 2, Kind::kUtcTime)) return index;
    }
    // An index past the end makes At return null, so the caller yields nothing.
    return n_;
  }

  // The value holds i and f, or f alone. So f is the last of one or two components, while i is
  // accepted only beside f, because a lone component is taken for f.
  const Value* Analogue(const Value* value) const {
    const std::size_t forms = value ? value->items().size() : 0;
    if (last_ == "f" && (forms == 1 || forms == 2)) return Component(value, forms - 1);
    return last_ == "i" && forms == 2 ? Component(value, 0) : nullptr;
  }

  const Value* Vector(const Value* value) const {
    if (next_to_last_ != "mag" && next_to_last_ != "ang") return nullptr;
    return Analogue(Component(value, next_to_last_ == "mag" ? 0 : 1));
  }

  const Value& member_;
  std::size_t n_;
  std::string_view first_;
  std::string_view last_;
  std::string_view next_to_last_;
};

// Only chooses the message; the caller returns nullopt in any case. Control and undefined groups
// have no branch here and pass without a message.
void LogUnsupported(CommonDataClass cdc) {
  using enum Iec61850::CommonDataClassSpecs;
  const auto group = Iec61850::CommonDataClassSpecsFromCommonDataClass(cdc);
  const std::string name = Iec61850::CommonDataClassToString(cdc);
  if (group == kStatus) {
    QLOG_ERROR(kReportLog) << name << " CDC not supported";
  } else if (group == kMeasurand && cdc < CommonDataClass::HMV) {
    // The comparison relies on the enumeration's order, where WYE, DEL and SEQ stand before the
    // harmonic classes.
    QLOG_ERROR(kReportLog) << name << " CDC not supported; use CMV CDC instead";
  } else if (group == kMeasurand) {
    QLOG_DEBUG(kReportLog) << "CDCs for harmonics not supported";
  } else if (group == kStatusSetting) {
    QLOG_ERROR(kReportLog) << "Status settings CDCs not supported";
  } else if (group == kAnalogueSetting) {
    QLOG_ERROR(kReportLog) << "Analogue settings CDCs not supported";
  } else if (group == kDescription) {
    QLOG_ERROR(kReportLog) << "Desciption information CDCs not supported";
  }
}

}  // namespace

Result ParseReportValuesToRedisRecord(CommonDataClass cdc, std::string_view value_attribute, const Value& member) {
  using enum CommonDataClass;
  const Layout layout(value_attribute, member);
  switch (cdc) {
    // The attribute name plays no part for these classes: value, quality and time are taken from
    // the first three places.
    case SPS:
    case DPS:
    case INS:
    case ENS:
      return layout.Status();
    case ACT:
      return layout.Activation();
    case ACD:
      return layout.DirectionalActivation();
    case MV:
      return layout.Measured();
    case CMV:
      return layout.ComplexMeasured();
    case SAV:
      return layout.Sampled();
    case SPC:
    case DPC:
    case INC:
    case ENC:
      return layout.Controllable();
    case BSC:
    case ISC:
      return layout.StepPosition();
    case APC:
    case BAC:
      return layout.ControllableAnalogue();
    default:
      LogUnsupported(cdc);
      return std::nullopt;
  }
}

}  // namespace Iec61850Collector
