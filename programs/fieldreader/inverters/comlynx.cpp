#include "inverters/comlynx.hpp"

#include <algorithm>

#include "inverters/flag_frame_codec.hpp"
#include "quorin/io/stop.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace quorin::comlynx {
namespace {

using Address = Frame::Address;

constexpr std::size_t kLongestReply = 2 * (255 + 12);  // with every byte escaped
constexpr int kInfoTries = 5;

class NoResponse : public DecodeError {
 public:
  NoResponse() : DecodeError("No response") {}
};

}  // namespace

double Driver::RequestNumerical(Address address, std::uint8_t module, std::uint8_t param, std::uint8_t subparam) {
  SendFrame(address, Frame::Type::kCan, CanMessage{module, param, subparam}.CreateRequest());
  try {
    const Frame reply = ReadFrame();
    if (!address.IsWildcard() && reply.header.source != address) throw DecodeError("Invalid source");
    if (reply.header.type != Frame::Type::kCan) throw DecodeError("No data");
    return CanMessage::Parse(reply.data).GetNumeric();
  } catch (const io::Interrupted&) {
    throw;
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("Failed to read parameter: ") + error.what());
  }
}

bool Driver::Ping(Address address) {
  QLOG_DEBUG(kPrefix) << "Ping to " << address;
  SendFrame(address, Frame::Type::kPing, {});
  try {
    return ReadFrame().header.type == Frame::Type::kPing;
  } catch (const NoResponse& error) {
    QLOG_DEBUG(kPrefix) << "Ping failed: " << error.what();
    return false;
  } catch (const DecodeError&) {
    return true;
  }
}

GetInfoFrame Driver::GetInfo(Address address) {
  SendFrame(address, Frame::Type::kGetInfo, Bytes(GetInfoFrame::kSize, 0xFF));
  return GetInfoFrame::Parse(ReadFrame().data);
}

std::vector<GetInfoFrame> Driver::ScanNetwok() {
  std::vector<GetInfoFrame> found;
  for (std::uint8_t network = 1; network < Address::kEveryGroup; ++network) {
    if (!Ping({network, Address::kEveryGroup, Address::kEveryNode})) continue;
    for (std::uint8_t subnet = 0; subnet < Address::kEveryGroup; ++subnet) {
      if (Ping({network, subnet, Address::kEveryNode})) ScanSubnet(network, subnet, found);
    }
  }
  return found;
}

void Driver::ScanSubnet(std::uint8_t network, std::uint8_t subnet, std::vector<GetInfoFrame>& found) {
  for (std::uint8_t node = 0; node < Address::kEveryNode; ++node) {
    if (!Ping({network, subnet, node})) continue;
    for (int tries = 0; tries < kInfoTries; ++tries) {
      try {
        found.push_back(GetInfo({network, subnet, node}));
        break;
      } catch (const DecodeError& error) {
        QLOG_WARN(kPrefix) << "Failed to read device info: " << error.what();
      }
    }
  }
}

void Driver::SendFrame(Address destination, Frame::Type type, Bytes data) {
  const Frame frame{{own_address_, destination, type}, std::move(data)};
  QLOG_DEBUG(kPrefix) << "TX: " << log::colour::kMagenta << frame << log::colour::kReset;
  line_.Write(frame.CreateBuffer());
}

Frame Driver::ReadFrame() {
  Bytes wire;
  while (!Frame::IsWhole(wire)) {
    const Bytes next = line_.Read(1);
    if (next.empty()) break;
    if (wire.size() == kLongestReply) throw DecodeError("Response is too long");
    wire.push_back(next.front());
  }
  if (std::find(wire.begin(), wire.end(), flag_frame::kFlag) == wire.end()) throw NoResponse();

  QLOG_DEBUG(kPrefix) << "RX: " << log::colour::kYellow << log::GetHexStr(wire) << log::colour::kReset;
  Frame frame = Frame::Parse(wire);
  QLOG_DEBUG(kPrefix) << "RX: " << log::colour::kGreen << frame << log::colour::kReset;
  ValidateResponse(frame);
  return frame;
}

void Driver::ValidateResponse(const Frame& frame) const {
  if (frame.header.destination != own_address_) throw DecodeError("Invalid destination");
  if (!frame.header.response) throw DecodeError("Invalid frame direction");
  if (const std::string error = frame.ErrorMsg(); !error.empty()) throw DecodeError("Error response: " + error);
}

}  // namespace quorin::comlynx
