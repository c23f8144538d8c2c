#pragma once

#include "quorin/dlms/requests.hpp"

namespace quorin::dlms {

// The answer to one request, gathered over its frames and blocks.
class Reply {
 public:
  enum class More { kNothing, kFrame, kBlock };

  // Takes one APDU. `to_list` tells that a GET named several attributes, which its blocks do not show. Throws Error
  // for the meter's refusal.
  void Add(ByteView apdu, bool to_list);

  // The encoded values, one for each attribute asked for. An AARE and an ACCESS response are one item, whole.
  const std::vector<Bytes>& items() const { return items_; }

  // The only item. Throws DecodeError when there is not exactly one.
  ByteView GetData() const;

  // A copy of the data that stays when the reply is used again; empty until saved.
  void SaveData() { saved_ = ToBytes(GetData()); }
  ByteView GetSavedData() const { return saved_; }

  std::uint32_t block_number() const { return block_number_; }

  More more = More::kNothing;

 private:
  void AddGetResponse(ByteReader& in, bool to_list);
  void AddReadResponse(ByteReader& in, bool to_list);
  bool AddBlock(bool last, std::uint32_t number, ByteView data);
  void AddValue(ByteReader& in);
  void AddResult(ByteReader& in);
  void AddResults(ByteReader& in);

  std::vector<Bytes> items_;
  Bytes blocks_;
  std::uint32_t block_number_ = 0;
  Bytes saved_;
};

// Fills in the items' values and errors, and updates the objects that were read.
void DecodeAccessResponse(ByteView apdu, std::span<AccessItem> items);

// What a meter sends unasked.
bool IsNotification(ByteView apdu);
std::string NotificationToXml(ByteView apdu);

}  // namespace quorin::dlms
