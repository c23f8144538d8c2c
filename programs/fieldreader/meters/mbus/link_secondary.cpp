#include <iostream>

#include "meters/mbus/link.hpp"
#include "quorin/log/log.hpp"

namespace quorin::protocols {

using mbus::Frame;
using mbus::kSecondaryAddressSize;

Probe mbus_select_secondary_address(mbus_handle& link, const std::string& mask) {
  if (mask.size() != kSecondaryAddressSize) return MBUS_COMPLAIN(Probe::kFailed, "Invalid address masks.");
  if (mbus_send_select_frame(link, mask) != 0) {
    return MBUS_COMPLAIN(Probe::kFailed, "Failed to send selection frame: " + link.error + ".");
  }
  Frame reply;
  const Received result = mbus_recv_frame(link, reply);
  if (result == Received::kNothing) return Probe::kNothing;
  if (result == Received::kClosed || (result == Received::kFrame && reply.type != Frame::Type::kAck)) {
    return MBUS_COMPLAIN(Probe::kNothing, "Unexpected reply for address [" + mask + "].");
  }
  return mbus_purge_frames(link) || result == Received::kInvalid ? Probe::kCollision : Probe::kSingle;
}

Probe mbus_probe_secondary_address(mbus_handle& link, const std::string& mask, std::string& found) {
  if (mask.size() != kSecondaryAddressSize) return MBUS_COMPLAIN(Probe::kFailed, "Invalid address masks.");
  if (const Probe selected = mbus_select_secondary_address(link, mask); selected != Probe::kSingle) return selected;
  if (mbus_send_request_frame(link, mbus::kSelectedAddress) != 0) {
    return MBUS_COMPLAIN(
        Probe::kFailed, "Failed to send request to selected secondary device [mask " + mask + "]: " + link.error + ".");
  }
  Frame reply;
  const Received result = mbus_recv_frame(link, reply);
  if (result == Received::kNothing) return Probe::kNothing;
  if (mbus_purge_frames(link) || result == Received::kInvalid) return Probe::kCollision;
  if (result != Received::kFrame || reply.type != Frame::Type::kLong) {
    return MBUS_COMPLAIN(Probe::kNothing, "Unexpected reply for address [mask " + mask + "]. Expected long frame.");
  }
  try {
    found = mbus::SecondaryAddressOf(reply);
  } catch (const DecodeError& error) {
    std::cerr << "Failed to generate secondary address from M-Bus reply frame: " << error.what() << std::endl;
    return Probe::kNothing;
  }
  if (link.on_found) link.on_found(reply);
  return Probe::kSingle;
}

int mbus_scan_2nd_address_range(mbus_handle& link, std::size_t position, std::string mask) {
  if (mask.size() != kSecondaryAddressSize) {
    return MBUS_COMPLAIN(-1, "Illegal address mask [" + mask + "]. Not 16 characters long.");
  }
  if (position >= mask.size()) return 0;
  if (HexDigit(mask[position]) != 0xF) mbus_scan_2nd_address_range(link, position + 1, mask);

  for (mask[position] = '0'; mask[position] <= '9'; ++mask[position]) {
    if (link.on_scan_progress) link.on_scan_progress(mask);
    std::string found;
    const Probe result = mbus_probe_secondary_address(link, mask, found);
    if (result == Probe::kFailed) return MBUS_COMPLAIN(-1, "Failed to probe secondary address [" + mask + "].");
    if (result == Probe::kCollision) mbus_scan_2nd_address_range(link, position + 1, mask);
    if (result == Probe::kSingle && !link.on_found) {
      QLOG_DEBUG("MBUS") << "Found a device on secondary address " << found << " [using address mask " << mask << "]";
    }
  }
  return 0;
}

int mbus_read_slave(mbus_handle& link, const mbus_address& address, Frame& reply) {
  const std::string* const mask = std::get_if<std::string>(&address);
  if (mask != nullptr) {
    if (mask->empty()) return MBUS_COMPLAIN(-1, "Secondary address not set.");
    std::string found;
    switch (mbus_probe_secondary_address(link, *mask, found)) {
      case Probe::kCollision:
        return MBUS_COMPLAIN(-1, "The address mask [" + *mask + "] matches more than one device.");
      case Probe::kNothing:
        return MBUS_COMPLAIN(-1, "The selected secondary address [" + *mask + "] does not match any device.");
      case Probe::kFailed:
        return MBUS_COMPLAIN(-1, "Failed to probe secondary address [" + *mask + "].");
      case Probe::kSingle:
        break;
    }
  }
  if (mbus_send_request_frame(link, mask != nullptr ? mbus::kSelectedAddress : std::get<int>(address)) != 0) {
    return MBUS_COMPLAIN(-1, "Failed to send M-Bus request frame.");
  }
  if (mbus_recv_frame(link, reply) == Received::kFrame) return 0;
  return MBUS_COMPLAIN(-1, "Failed to receive M-Bus response frame.");
}

}  // namespace quorin::protocols
