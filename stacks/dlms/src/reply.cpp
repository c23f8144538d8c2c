#include "quorin/dlms/reply.hpp"

#include "quorin/dlms/error.hpp"

namespace quorin::dlms {
namespace {

// Room for the object list of any meter, and a bound on one that never sends its last block.
constexpr std::size_t kLargestReply = 1 << 20;

enum Command : std::uint8_t {
  kReadResponse = 0x0C,
  kWriteResponse = 0x0D,
  kServiceError = 0x0E,
  kDataNotification = 0x0F,
  kInformationReport = 0x18,
  kAare = 0x61,
  kReleaseResponse = 0x63,
  kEventNotification = 0xC2,
  kGetResponse = 0xC4,
  kSetResponse = 0xC5,
  kActionResponse = 0xC7,
  kException = 0xD8,
  kAccessResponse = 0xDA,
};

enum Variant : std::uint8_t { kNormal = 1, kBlock = 2, kGetList = 3, kSetList = 5 };

void CheckResult(std::uint8_t result) {
  if (result != 0) throw Error(result);
}

// The choice between data and the reason why there is none.
void ExpectData(ByteReader& in) {
  const std::uint8_t choice = in.U8();
  if (choice > 1) throw DecodeError("Invalid result");
  if (choice == 0) return;
  CheckResult(in.U8());
  throw Error(kOtherReason);
}

std::uint8_t ReadVariant(ByteReader& in) {
  const std::uint8_t variant = in.U8();
  in.Skip(1);  // the invoke id, which never changes
  return variant;
}

void CheckSetResponse(ByteReader& in) {
  const std::uint8_t variant = ReadVariant(in);
  if (variant != kNormal && variant != kSetList) throw DecodeError("Unexpected SET response");
  for (std::size_t n = variant == kNormal ? 1 : ReadLength(in); n > 0; --n) CheckResult(in.U8());
}

}  // namespace

void Reply::Add(ByteView apdu, bool to_list) {
  more = More::kNothing;
  ByteReader in(apdu);
  switch (in.U8()) {
    case kGetResponse:
      return AddGetResponse(in, to_list);
    case kReadResponse:
      return AddReadResponse(in, to_list);
    case kSetResponse:
      return CheckSetResponse(in);
    case kWriteResponse:
      for (std::size_t n = ReadLength(in); n > 0; --n) ExpectData(in);
      return;
    case kActionResponse:
      if (ReadVariant(in) != kNormal) throw DecodeError("Unexpected ACTION response");
      CheckResult(in.U8());
      if (!in.empty() && in.U8() != 0) AddResult(in);
      return;
    case kAare:
    case kReleaseResponse:
    case kAccessResponse:
      return items_.push_back(ToBytes(apdu));
    case kException:
      throw Error(kExceptionResponse);
    case kServiceError:
      throw Error(kConfirmedServiceError);
    default:
      throw DecodeError("Unexpected APDU");
  }
}

ByteView Reply::GetData() const {
  if (items_.size() != 1) throw DecodeError("Expected one value");
  return items_.front();
}

void Reply::AddGetResponse(ByteReader& in, bool to_list) {
  const std::uint8_t variant = ReadVariant(in);
  if (variant == kNormal) return AddResult(in);
  if (variant == kGetList) return AddResults(in);
  if (variant != kBlock) throw DecodeError("Unexpected GET response");
  const bool last = in.U8() != 0;
  const std::uint32_t number = in.U32Be();
  ExpectData(in);
  if (!AddBlock(last, number, ReadCounted(in))) return;
  ByteReader whole(blocks_);
  to_list ? AddResults(whole) : AddValue(whole);
}

void Reply::AddReadResponse(ByteReader& in, bool to_list) {
  if (in.Peek() != 1 || in.Peek(1) != kBlock) return AddResults(in);
  in.Skip(2);
  const bool last = in.U8() != 0;
  const std::uint16_t number = in.U16Be();
  if (!AddBlock(last, number, ReadCounted(in))) return;
  // Put together, the blocks of one variable are its encoded value; those of several are the results that the
  // response would have held, one after the other, each with its choice of data or error. A choice is 0 or 1, so a
  // first byte beyond that is the count of a list that some meters put before them.
  ByteReader whole(blocks_);
  if (!to_list) return AddValue(whole);
  if (whole.Peek() > 1) return AddResults(whole);
  while (!whole.empty()) AddResult(whole);
}

// True once the last block is in.
bool Reply::AddBlock(bool last, std::uint32_t number, ByteView data) {
  // Some meters count from 0.
  if (number != block_number_ + 1 && !(number == 0 && blocks_.empty())) throw Error(kWrongBlockNumber);
  if ((data.empty() && !last) || blocks_.size() + data.size() > kLargestReply) throw DecodeError("Endless reply");
  block_number_ = number;
  blocks_.insert(blocks_.end(), data.begin(), data.end());
  if (!last) more = More::kBlock;
  return last;
}

void Reply::AddValue(ByteReader& in) {
  ByteReader start = in;
  ReadValue(in);
  items_.push_back(ToBytes(start.Take(in.position() - start.position())));
}

void Reply::AddResult(ByteReader& in) {
  // "No data, because of success": a method has run and has nothing to return.
  if (in.Peek() == 1 && in.Peek(1) == 0) return in.Skip(2);
  ExpectData(in);
  AddValue(in);
}

void Reply::AddResults(ByteReader& in) {
  for (std::size_t n = ReadLength(in); n > 0; --n) AddResult(in);
}

void DecodeAccessResponse(ByteView apdu, std::span<AccessItem> items) {
  ByteReader in(apdu);
  if (in.U8() != kAccessResponse) throw DecodeError("Not an ACCESS response");
  const auto expect_count = [&] {
    if (ReadLength(in) != items.size()) throw Error(kInvalidParameter);
  };
  in.Skip(4);
  ReadCounted(in);
  if (in.U8() != 0) {  // the request, repeated
    expect_count();
    in.Skip(10 * items.size());
  }
  expect_count();
  for (AccessItem& item : items) item.value = ReadValue(in);
  expect_count();
  for (AccessItem& item : items) {
    in.Skip(1);
    item.error = in.U8();
    if (item.error == 0 && item.service == AccessItem::kGet) item.target.object->Update(item.target.index, item.value);
  }
}

bool IsNotification(ByteView apdu) {
  return !apdu.empty() &&
         (apdu[0] == kDataNotification || apdu[0] == kEventNotification || apdu[0] == kInformationReport);
}

std::string NotificationToXml(ByteView apdu) {
  if (!IsNotification(apdu)) throw DecodeError("Not a notification");
  ByteReader in(apdu);
  const std::uint8_t command = in.U8();
  const auto element = [](const std::string& name, ByteView bytes) {
    return "<" + name + " Value=\"" + ToHex(bytes) + "\" />";
  };
  std::string body;
  if (command == kDataNotification) body += element("LongInvokeIdAndPriority", in.Take(4));
  if (command == kDataNotification || in.U8() != 0) body += element("DateTime", ReadCounted(in));
  if (command == kEventNotification) body += element("AttributeDescriptor", in.Take(9));
  if (command == kInformationReport) {
    for (std::size_t n = ReadLength(in); n > 0; --n) body += element("VariableName", in.Take(3).subspan(1));
  }
  for (std::size_t n = command == kInformationReport ? ReadLength(in) : 1; n > 0; --n) body += ReadValue(in).Xml();

  const std::string name = command == kDataNotification    ? "DataNotification"
                           : command == kEventNotification ? "EventNotificationRequest"
                                                           : "InformationReportRequest";
  return "<" + name + ">" + body + "</" + name + ">";
}

}  // namespace quorin::dlms
