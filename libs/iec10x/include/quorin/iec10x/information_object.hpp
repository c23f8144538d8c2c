#pragma once

#include "quorin/iec10x/asdu_conversion.hpp"
#include "quorin/record_text.hpp"
#include "quorin/redis_record.hpp"

namespace quorin::iec10x {

// One object of an ASDU with the header fields it travels under: where the wire and the gateway's records meet.
struct InformationObject {
  static constexpr const char* DEBUG_ALIAS = "IEC10X";

  InformationObject(std::uint8_t address_size, AsduType asdu_type) : ioa_size(address_size), type(asdu_type) {}

  // Decodes the object at the front of `data` and returns its length. In a sequence it has no address of its own, and
  // `ioa` becomes 0. Throws as AsduConversion::Set does.
  int Read(ByteView data, bool sequence);

  // The address and the element; never `raw`.
  Bytes Create() const;
  void Write(ByteWriter& out) const;

  // An object without a time tag gets the current time.
  RedisRecord toRedisRecord() const;
  // Appends the text of that record, without making the record.
  void AppendRecordText(std::string& out) const;

  // Whether the tag is made of the record's time and cannot hold it, so that it stays marked invalid whatever the
  // clock.
  bool TimeUnheld() const;

  // Set `time_synchronised` first. Throws if a numeric attribute is not a number.
  void fromRedisRecord(const RedisRecord& record);
  void fromRedisRecord(const RecordText& record);

  std::uint8_t ioa_size;
  int originator = 0;
  std::uint32_t ioa = 0;
  AsduType type;
  std::uint8_t cause = 0;
  bool negative = false;
  std::uint32_t common_address = 0;
  bool time_synchronised = false;  // if not, a tag made from a record's time is marked invalid
  AsduConversion conversion;
  Bytes raw;  // if not empty, an IEC 104 frame carries this in place of address and element

  // The record's time, and the tag made of it: as long as the tag is that one, it is the object's time. Turned back,
  // the tag could name another instant in the hour that repeats when summer time ends, and costs a zone look-up.
  // 0 for a record without a time, 1 for one before 1970. The tag is marked invalid only where it cannot hold the time.
  std::int64_t record_time = 0;
  CP56Time2a record_tag;
};

std::ostream& operator<<(std::ostream& out, const InformationObject& object);

}  // namespace quorin::iec10x
