#include "meters/dlms/communication.hpp"

#include <thread>

#include "quorin/dlms/authentication.hpp"
#include "quorin/log/log.hpp"

namespace quorin::dlms {
namespace {

constexpr int kMaxResends = 3;
constexpr int kMaxRejections = 3;
constexpr std::uint32_t kPublicClient = 16;

// How much may arrive without the answer, so that a line that never falls silent does not hold the program.
constexpr std::size_t kHdlcPatience = 4 * hdlc::kLargestFrame;
constexpr std::size_t kWrapperPatience = 2 * 0x10000;
// The same for a trickle, such as a meter that only pushes. The largest APDU takes 70 s at 9600 baud.
constexpr std::chrono::seconds kLongestTransfer{90};

std::string CodeAndText(int code) { return "(" + std::to_string(code) + ")" + ErrorText(code); }

}  // namespace

CGXCommunication::CGXCommunication(Client& client, std::uint16_t wait_time_ms, const char* invocation_counter,
                                   Reply& saved_reply, std::string log_prefix)
    : client_(client),
      wait_time_ms_(wait_time_ms),
      invocation_counter_(invocation_counter),
      saved_reply_(saved_reply),
      prefix_(std::move(log_prefix)) {}

int CGXCommunication::ReadDLMSPacket(const Message& request, Reply& reply) {
  if (request.bytes.empty()) return kOk;
  for (int rejections = 0;; ++rejections) {
    int result = SendData(request);
    if (result == kOk) result = AwaitReply(request, reply);
    if (result != kRejected || rejections == kMaxRejections) return result;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

int CGXCommunication::AwaitReply(const Message& request, Reply& reply) {
  const auto deadline = std::chrono::steady_clock::now() + kLongestTransfer +
                        (kMaxResends + 1) * std::chrono::milliseconds(wait_time_ms_);
  Bytes gathered, unparsed;
  for (int resends = 0; gathered.size() < (UsesWrapper() ? kWrapperPatience : kHdlcPatience);) {
    const std::size_t held = gathered.size();
    int result = ReadData(gathered);
    LogFrame("DLMS Frame Read: ", gathered);
    if (result != kOk) {
      if (result != kReceiveFailed || resends == kMaxResends) return result;
      ++resends;
      QLOG_DEBUG(prefix_) << kYellow << "Data send failed. Retry: " << resends << "/" << kMaxResends;
      // The rest of a frame that broke off will not come, and would be looked for in the next one.
      unparsed.clear();
      if (result = SendData(request); result != kOk) return result;
      continue;
    }

    unparsed.insert(unparsed.end(), gathered.begin() + static_cast<std::ptrdiff_t>(held), gathered.end());
    std::vector<Bytes> notifications;
    result = client_.Receive(unparsed, reply, notifications);
    for (const Bytes& apdu : notifications) LogNotification(apdu);
    if (result != kIncomplete) return result;
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  return kReceiveFailed;
}

void CGXCommunication::LogNotification(ByteView apdu) const {
  try {
    const std::string xml = NotificationToXml(apdu);
    QLOG_DEBUG(prefix_) << kGreen << xml;
  } catch (const DecodeError&) {
    QLOG_ERROR(prefix_) << kRed << "DataToXmla failed";
  }
}

int CGXCommunication::ReadDataBlock(const Message& request, Reply& reply) {
  int result = ReadDLMSPacket(request, reply);
  while (result == kOk && reply.more != Reply::More::kNothing) {
    result = ReadDLMSPacket(client_.ReceiverReady(reply), reply);
  }
  return result;
}

int CGXCommunication::ReadDataBlock(const Client::Frames& request, Reply& reply) {
  for (const Message& frame : request) {
    if (const int result = ReadDataBlock(frame, reply); result != kOk) return result;
  }
  return kOk;
}

int CGXCommunication::Exchange(const std::function<Client::Frames()>& make,
                               const std::function<void(const Reply&)>& use) {
  return CodeOf([&] {
    Reply reply;
    const int result = ReadDataBlock(make(), reply);
    if (result == kOk && use) use(reply);
    return result;
  });
}

int CGXCommunication::UpdateFrameCounter() {
  // Nothing is ciphered, so the GMAC proof is all that spends the counter.
  if (invocation_counter_ == nullptr || client_.settings().authentication != Authentication::kHighGmac) return kOk;
  const std::optional<LogicalName> name = ParseLogicalName(invocation_counter_);
  if (!name) return kInvalidParameter;

  const Settings own = client_.settings();
  Settings anonymous = own;
  anonymous.client_address = kPublicClient;
  anonymous.authentication = Authentication::kNone;
  anonymous.extra_conformance |= conformance::kGeneralProtection;
  client_.Configure(anonymous);

  Object counter{kData, *name};
  std::string text;
  int result = Associate();
  if (result == kOk) result = Read(counter, 2, text);
  if (result == kOk) {
    result = CodeOf([&] {
      client_.invocation_counter = static_cast<std::uint32_t>(counter.values[2].AsInteger()) + 1;
      return kOk;
    });
  }
  UsesWrapper() ? Release() : Disconnect();
  client_.Configure(own);
  return result;
}

int CGXCommunication::InitializeConnection() {
  if (const int result = UpdateFrameCounter(); result != kOk) return result;
  QLOG_DEBUG(prefix_) << kYellow << "Initializing connection";
  return Associate();
}

int CGXCommunication::Associate() {
  // The answer to a request that timed out may have come since.
  DiscardInput();
  int result = Exchange([&] { return Client::Frames{client_.SnrmRequest()}; });
  if (result != kOk) return Fail("SNRMRequest failed: " + std::to_string(result), result);

  const bool high_level = client_.settings().authentication >= Authentication::kHigh;
  Bytes challenge;
  result = Exchange(
      [&] {
        if (high_level) challenge = NewChallenge();
        return client_.AarqRequest(challenge);
      },
      [&](const Reply& reply) { client_.ParseAare(reply.GetData()); });
  if (result == kContextNotSupported) {
    QLOG_WARN(prefix_) << kYellow << "Wrong referencing used, change to Short Name";
    return result;
  }
  if (result != kOk) return Fail("AARQRequest failed: " + ErrorText(result), result);

  if (high_level) result = Authenticate(challenge);
  if (result == kOk) return kOk;
  return Fail("Authentication failed: ( " + std::to_string(result) + " )" + ErrorText(result), result);
}

int CGXCommunication::Authenticate(ByteView challenge) {
  const Settings& settings = client_.settings();
  return Exchange(
      [&] {
        return client_.ProofRequest(
            ClientProof(settings, client_.association, challenge, client_.invocation_counter++));
      },
      [&](const Reply& reply) {
        if (reply.items().empty()) throw Error(kAuthenticationFailure);
        CheckMeterProof(settings, client_.association, challenge, DecodeValue(reply.GetData()).content);
      });
}

int CGXCommunication::GetAssociationView() {
  QLOG_DEBUG(prefix_) << kYellow << "Getting Association View";
  const auto load = [this](ByteView data) {
    client_.objects.clear();
    client_.objects = DecodeObjectList(data, client_.settings().logical_names);
    return kOk;
  };
  int result = CodeOf([&] { return load(saved_reply_.GetSavedData()); });
  if (result == kOk) {
    QLOG_DEBUG("DLMS") << "Reusing a saved Association";
  } else {
    result = Exchange([&] { return client_.ObjectListRequest(); },
                      [&](const Reply& reply) {
                        load(reply.GetData());
                        saved_reply_ = reply;
                        saved_reply_.SaveData();
                      });
  }
  FillDescriptions(client_.objects);
  return result;
}

int CGXCommunication::Read(Object& object, int index, std::string& value) {
  value.clear();
  const Target target[] = {{&object, index}};
  return Exchange([&] { return client_.ReadRequest(target); },
                  [&](const Reply& reply) {
                    object.Update(index, DecodeValue(reply.GetData()));
                    value = object.Text(index);
                  });
}

int CGXCommunication::Release() {
  const int result = IsOpen() ? Exchange([&] { return client_.ReleaseRequest(); }) : kOk;
  return result == kOk ? kOk : Fail("Meter release request failed: " + CodeAndText(result), kOk);
}

int CGXCommunication::Disconnect() {
  const int result = IsOpen() ? Exchange([&] { return Client::Frames{client_.DisconnectRequest()}; }) : kOk;
  return result == kOk ? kOk : Fail("Disconnect request from meter failed: " + CodeAndText(result), kOk);
}

int CGXCommunication::Close() {
  if (UsesWrapper()) Release();
  Disconnect();
  serial_.reset();
  socket_.reset();
  return kOk;
}

}  // namespace quorin::dlms
