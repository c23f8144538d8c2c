#pragma once

#include <chrono>
#include <functional>
#include <variant>

#include "core/endpoint.hpp"
#include "quorin/mbus/frame.hpp"
#include "quorin/process/unique_fd.hpp"

// The master's side of an M-Bus line. Unless said otherwise the functions give 0, or -1 after a line on the standard
// error stream. Failures of the transport are thrown.
namespace quorin::protocols {

// One link. Its owner hands it an open transport before the first exchange.
struct mbus_handle {
  enum EchoPurge { kKeepAll, kDropFromMaster, kDropFromSlave };

  bool is_serial;
  std::string target;  // the device or the host
  std::uint16_t port = 0;
  int max_retries = 3;
  EchoPurge echo_purge = kDropFromMaster;
  Transport io;
  UniqueFd fd;        // of mbus_connect alone
  std::string error;  // why the last operation failed, where it prints nothing

  std::function<void(ByteView)> on_send;  // TCP only
  std::function<void(const std::string& mask)> on_scan_progress;
  std::function<void(const mbus::Frame&)> on_found;
};

enum class mbus_context_option { kRetries, kEchoPurge };

// A primary address, or a secondary one.
using mbus_address = std::variant<int, std::string>;

enum class Received { kFrame = 0, kInvalid = -2, kNothing = -3, kClosed = -4 };
enum class Probe { kFailed = -1, kNothing, kSingle, kCollision };

inline mbus_handle mbus_context_serial(std::string device) { return {true, std::move(device)}; }
inline mbus_handle mbus_context_tcp(std::string host, std::uint16_t port) { return {false, std::move(host), port}; }
int mbus_context_set_option(mbus_handle& link, mbus_context_option option, long value);

int mbus_send_frame(mbus_handle& link, const mbus::Frame& frame);
Received mbus_recv_frame(mbus_handle& link, mbus::Frame& frame);

// Reads until the line is quiet; true when anything came.
bool mbus_purge_frames(mbus_handle& link);

// All telegrams of the meter's answer, up to `max_frames`. Gives 1 when there is no usable answer.
int mbus_sendrecv_request(mbus_handle& link, int address, std::vector<mbus::Frame>& reply, int max_frames);

int mbus_send_request_frame(mbus_handle& link, int address);
int mbus_send_ping_frame(mbus_handle& link, int address, bool purge);  // 1 for a bad address
int mbus_send_select_frame(mbus_handle& link, const std::string& mask);
int mbus_send_application_reset_frame(mbus_handle& link, int address, int subcode);  // negative: none
int mbus_send_switch_baudrate_frame(mbus_handle& link, int address, long baudrate);

// Secondary addresses: link_secondary.cpp.
Probe mbus_select_secondary_address(mbus_handle& link, const std::string& mask);
Probe mbus_probe_secondary_address(mbus_handle& link, const std::string& mask, std::string& found);
int mbus_scan_2nd_address_range(mbus_handle& link, std::size_t position, std::string mask);
int mbus_read_slave(mbus_handle& link, const mbus_address& address, mbus::Frame& reply);

// A descriptor of the link's own, for an owner without a transport: link_direct.cpp.
int mbus_connect(mbus_handle& link);
int mbus_serial_connect(mbus_handle& link);
int mbus_tcp_connect(mbus_handle& link);
int mbus_serial_set_baudrate(mbus_handle& link, long baudrate);
// 1 once that descriptor is readable or the time is over.
int MBUS_Wait_Data(mbus_handle& link, std::chrono::milliseconds time);

// Prints "<signature of the caller>: <text>" and returns the result.
#define MBUS_COMPLAIN(result, text) (::quorin::protocols::Complain(__PRETTY_FUNCTION__, text), result)
void Complain(const char* signature, const std::string& text);

}  // namespace quorin::protocols
