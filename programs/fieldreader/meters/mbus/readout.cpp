#include "meters/mbus/readout.hpp"

#include <algorithm>
#include <climits>
#include <iostream>

#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace quorin::protocols {
namespace {

using namespace quorin::log::colour;

constexpr const char* kPrefix = "MBUS";
constexpr int kMaxTelegrams = 16;
constexpr std::size_t kLongestText = 127;

int MBUS_Error_Treat(int code, const char* message) {
  QLOG_WARN(kPrefix) << message << " (" << code << ")";
  return code;
}

const char* SelectionFailure(Probe result) {
  if (result == Probe::kCollision) return "The address mask matches more than one device";
  if (result == Probe::kNothing) return "The selected secondary address does not match any device.";
  return "Failed to select secondary address.";
}

void PrintFrame(const mbus::Frame& frame) {
  const mbus::Header header = mbus::Decode(frame).header;
  std::cout << "M-Bus frame from " << header.id << " (" << header.manufacturer << ", version " << header.version << ", "
            << header.medium << "), access " << header.access_number << ", status " << header.status << ", signature "
            << header.signature << ", at " << frame.received_at << ": " << ToHex(mbus::Pack(frame), " ") << std::endl;
}

}  // namespace

MBUS_Content_ MBUS_Init_Serial(std::string device, int baudrate, std::string address) {
  return {.address = std::move(address), .device = std::move(device), .baudrate = baudrate, .serial = true};
}

MBUS_Content_ MBUS_Init_TCP(std::string host, int port, std::string address) {
  return {.address = std::move(address), .host = std::move(host), .port = port};
}

void MBUS_Set_Debug(MBUS_Content_& content, bool debug) { content.debug = debug; }

void MBUS_Connect(MBUS_Content_& content) {
  QLOG_DEBUG(kPrefix) << "Connecting to " << content.address << " at " << content.device << " at " << content.baudrate;
  content.handle = content.serial ? mbus_context_serial(content.device)
                                  : mbus_context_tcp(content.host, static_cast<std::uint16_t>(content.port));
  if (!content.debug) return;
  content.handle->on_send = [](ByteView bytes) { QLOG_DEBUG(kPrefix) << kBlue << "TX: " << log::GetHexStr(bytes); };
}

void MBUS_Close(MBUS_Content_& content) {
  QLOG_DEBUG(kPrefix) << "Closing to " << content.address << " at " << content.device << "(" << content.baudrate << ")";
  content.handle.reset();
}

int MBUS_Receive_Data(MBUS_Content_& content, std::vector<mbus::Frame>& reply) {
  mbus_handle& link = content.handle.value();
  // This makes every meter begin again with its first telegram.
  if (mbus_send_frame(link, {mbus::Frame::Type::kShort, mbus::kSndNke, mbus::kBroadcastAddress}) != 0) {
    return MBUS_Error_Treat(-1, "Failed to send mbus frame.\n");
  }
  mbus::Frame ignored;
  mbus_recv_frame(link, ignored);

  int address = mbus::kSelectedAddress;
  if (content.address.size() != mbus::kSecondaryAddressSize) {
    address =
        static_cast<int>(std::clamp<long long>(std::strtoll(content.address.c_str(), nullptr, 10), INT_MIN, INT_MAX));
  } else if (const Probe result = mbus_select_secondary_address(link, content.address); result != Probe::kSingle) {
    return MBUS_Error_Treat(-1, SelectionFailure(result));
  }

  const int result = mbus_sendrecv_request(link, address, reply, kMaxTelegrams);
  if (result < 0) return MBUS_Error_Treat(-1, "Failed to send M-Bus request frame.");
  if (result > 0) return MBUS_Error_Treat(1, "Failed to receive M-Bus response frame.");
  if (content.debug) std::for_each(reply.begin(), reply.end(), PrintFrame);
  return 0;
}

int MBUS_Parse_Data(const MBUS_Content_& content, const std::vector<mbus::Frame>& reply, mbus_data_struct& answer) {
  mbus_data_struct all;
  try {
    for (const mbus::Frame& frame : reply) {
      const mbus::Telegram telegram = mbus::Decode(frame);
      if (&frame == reply.data()) all.header = telegram.header;
      for (const auto& [function, unit, value] : telegram.records) {
        all.records.push_back({function, unit.substr(0, kLongestText), value.substr(0, kLongestText)});
      }
    }
  } catch (const DecodeError&) {
    return MBUS_Error_Treat(-1, "M-bus data parse error.");
  }
  if (all.records.empty()) return MBUS_Error_Treat(-1, "Failed to fill structure of MBUS frame");

  answer = std::move(all);
  for (std::size_t id = 0; content.debug && id < answer.records.size(); ++id) {
    const mbus::Record& record = answer.records[id];
    QLOG_DEBUG(kPrefix) << "Record " << id << ": " << record.function << " " << record.unit << " " << record.value;
  }
  return static_cast<int>(answer.records.size());
}

int MBUS_Get_Tags(MBUS_Content_& content, mbus_data_struct& answer, int reads) {
  std::vector<mbus::Frame> reply;
  for (; reads > 0; --reads) {
    const int received = MBUS_Receive_Data(content, reply);
    if (received < 0) return MBUS_Error_Treat(-1, "Failed to send MBUS frame");
    if (received > 0) return MBUS_Error_Treat(-2, "Failed to receive MBUS frame");
  }
  const int count = MBUS_Parse_Data(content, reply, answer);
  return count < 0 ? MBUS_Error_Treat(-1, "Failed to parse MBUS frame") : count;
}

}  // namespace quorin::protocols
