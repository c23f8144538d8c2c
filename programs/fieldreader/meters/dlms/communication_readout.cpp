#include <algorithm>

#include "meters/dlms/communication.hpp"
#include "quorin/log/log.hpp"

namespace quorin::dlms {
namespace {

enum ProfileAttribute { kBuffer = 2, kCaptureObjects = 3, kEntriesInUse = 7, kProfileEntries = 8 };

std::string ReadFailed(int index, int code) {
  return "Index: " + std::to_string(index) + " read failed" + ErrorText(code);
}

}  // namespace

int CGXCommunication::InBatches(std::size_t size, const std::function<int(std::size_t, std::size_t)>& step) {
  const std::size_t limit = client_.ListLimit();
  for (std::size_t first = 0; first < size; first += limit) {
    if (const int result = step(first, std::min(limit, size - first)); result != kOk) return result;
  }
  return kOk;
}

int CGXCommunication::ReadList(std::span<const Target> list) {
  return InBatches(list.size(), [&](std::size_t first, std::size_t count) {
    const auto batch = list.subspan(first, count);
    return Exchange([&] { return client_.ReadRequest(batch); },
                    [&](const Reply& reply) {
                      if (reply.items().size() != count) throw Error(kInvalidParameter);
                      for (std::size_t i = 0; i < count; ++i) {
                        batch[i].object->Update(batch[i].index, DecodeValue(reply.items()[i]));
                      }
                    });
  });
}

int CGXCommunication::WriteList(std::span<const Target> list) {
  return InBatches(list.size(), [&](std::size_t first, std::size_t count) {
    return Exchange([&] { return client_.WriteRequest(list.subspan(first, count)); },
                    [](const Reply& reply) {
                      // The late answer to a read says nothing of this write.
                      if (!reply.items().empty()) throw Error(kInvalidResponse);
                    });
  });
}

int CGXCommunication::ReadByAccess(std::span<AccessItem> list) {
  return InBatches(list.size(), [&](std::size_t first, std::size_t count) {
    const auto batch = list.subspan(first, count);
    return Exchange([&] { return client_.AccessRequest(batch); },
                    [&](const Reply& reply) { DecodeAccessResponse(reply.GetData(), batch); });
  });
}

int CGXCommunication::Write(Object& object, int index, const Value& value) {
  Object changed = object;
  changed.values[index] = value;
  return Write(changed, index);
}

int CGXCommunication::Write(Object& object, int index) {
  const Target target[] = {{&object, index}};
  return WriteList(target);
}

int CGXCommunication::Method(Object& object, int index, const Value& data) {
  return Exchange([&] { return client_.MethodRequest({&object, index}, data); });
}

int CGXCommunication::ReadRows(Object& profile, const Selection& selection, std::string& result) {
  result.clear();
  return Exchange(
      [&] {
        return client_.ReadRequest({&profile, kBuffer}, selection);
      },
      [&](const Reply& reply) {
        profile.Update(kBuffer, DecodeValue(reply.GetData()));
        result = profile.Text(kBuffer);
      });
}

int CGXCommunication::ReadRowsByEntry(Object& profile, std::uint32_t first, std::uint32_t count, std::string& result) {
  return ReadRows(profile, Selection::ByEntry(first, count), result);
}

int CGXCommunication::ReadRowsByRange(Object& profile, const std::tm& start, const std::tm& end, std::string& result) {
  return ReadRowsByRange(profile, Value::DateTime(start), Value::DateTime(end), result);
}

int CGXCommunication::ReadRowsByRange(Object& profile, const Value& start, const Value& end, std::string& result) {
  return ReadRows(profile, Selection::ByRange(profile, start, end), result);
}

int CGXCommunication::ReadScalerAndUnits() {
  std::vector<Target> targets;
  for (Object& object : client_.objects) {
    const int index = object.ScalerAttribute();
    if (index != 0 && object.CanRead(index)) targets.push_back({&object, index});
  }

  const std::string failed = "Failed to read register: ";
  std::uint32_t& services = client_.association.conformance;
  int result = kOk;
  if (services & conformance::kAccess) {
    std::vector<AccessItem> items;
    items.reserve(targets.size());
    for (const Target target : targets) items.push_back({AccessItem::kGet, target});
    result = ReadByAccess(items);
    for (const AccessItem& item : items) {
      if (result == kOk) result = item.error;
    }
    return result == kOk ? kOk : Fail(failed + ErrorText(result), result);
  }
  if (services & conformance::kMultipleReferences) {
    if (result = ReadList(targets); result == kOk) return kOk;
    Fail(failed + ErrorText(result), result);
    services &= ~conformance::kMultipleReferences;
    result = kOk;
  }
  for (const auto& [object, index] : targets) {
    std::string text;
    if (const int code = Read(*object, index, text); code != kOk) {
      result = Fail(failed + ToText(object->name) + " with error: " + ErrorText(code), code);
    }
  }
  return result;
}

int CGXCommunication::GetProfileGenericColumns() {
  int result = kOk;
  for (Object& profile : client_.objects) {
    if (profile.class_id != kProfileGeneric) continue;
    std::string text;
    if (result = Read(profile, kCaptureObjects, text); result != kOk) {
      Fail("Failed to read columns: " + ErrorText(result), result);
      continue;
    }
    for (Column& column : profile.columns) {
      const Object* const source = FindObject(client_.objects, column.name);
      if (source != nullptr && source->ScalerAttribute() != 0) column.scaler_unit = source->scaler_unit;
    }
  }
  return result;
}

int CGXCommunication::GetProfileGenerics() {
  int result = kOk;
  for (Object& object : client_.objects) {
    if (object.class_id == kProfileGeneric) result = ReadProfile(object);
  }
  return result;
}

int CGXCommunication::ReadProfile(Object& profile) {
  std::string entries, text;
  int result = Read(profile, kEntriesInUse, entries);
  if (result != kOk) Fail(ReadFailed(kEntriesInUse, result), result);
  if (result = Read(profile, kProfileEntries, text); result != kOk) Fail(ReadFailed(kProfileEntries, result), result);
  const std::uint32_t selective = conformance::kParameterizedAccess | conformance::kSelectiveAccess;
  if (ParseNumber(entries).value_or(0) == 0 || profile.columns.empty() ||
      (client_.association.conformance & selective) == 0) {
    return result;
  }

  result = ReadRowsByEntry(profile, 1, 1, text);
  if (result != kOk) Fail("Failed to read first row: " + ErrorText(result), result);
  const std::time_t seconds = std::time(nullptr);
  std::tm now{};
  ::localtime_r(&seconds, &now);
  std::tm midnight = now;
  midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
  result = ReadRowsByRange(profile, midnight, now, text);
  return result == kOk ? kOk : Fail("Failed to read last day: " + ErrorText(result), result);
}

int CGXCommunication::GetReadOut() {
  int result = kOk;
  for (Object& object : client_.objects) {
    if (object.class_id == kProfileGeneric) continue;
    const ClassInfo* const info = FindClass(object.class_id);
    if (info == nullptr) {
      QLOG_ERROR(prefix_) << kRed << "Unknown interface: " << object.class_id;
      continue;
    }
    // Attribute 1 is the logical name, which the list has given.
    for (int index = 2; index <= info->attribute_count; ++index) {
      std::string text;
      if (!object.CanRead(index)) {
        QLOG_WARN(prefix_) << kYellow << "Attribute: " << index << " is not readable";
      } else if (result = Read(object, index, text); result != kOk) {
        QLOG_WARN(prefix_) << kYellow << ReadFailed(index, result);
      }
    }
  }
  return result;
}

int CGXCommunication::ReadAll(const char* file_name) {
  int result = InitializeConnection();
  const auto step = [&](int (CGXCommunication::*operation)(), const char* failure) {
    if (result != kOk) return;
    if (result = (this->*operation)(); result != kOk) QLOG_DEBUG("DLMS") << failure << ErrorText(result);
  };
  if (auto saved = file_name != nullptr ? LoadObjects(file_name) : std::nullopt) {
    client_.objects = std::move(*saved);
  } else {
    step(&CGXCommunication::GetAssociationView, "Failed to read association view: ");
    step(&CGXCommunication::ReadScalerAndUnits, "Failed to read Scaler and Units: ");
    step(&CGXCommunication::GetProfileGenericColumns, "Failed to GetProfileGenericColumns: ");
  }
  step(&CGXCommunication::GetReadOut, "Failed to GetReadOut: ");
  step(&CGXCommunication::GetProfileGenerics, "Failed to GetProfileGenerics: ");
  Close();
  if (result == kOk && file_name != nullptr && !SaveObjects(file_name, client_.objects)) return kSystemError | errno;
  return result;
}

}  // namespace quorin::dlms
