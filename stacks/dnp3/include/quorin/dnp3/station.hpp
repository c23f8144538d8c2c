#pragma once

#include "quorin/dnp3/apdu.hpp"
#include "quorin/dnp3/channel.hpp"
#include "quorin/dnp3/transport.hpp"

namespace quorin::dnp3 {

struct LinkSettings {
  std::uint16_t local_address = 1;
  std::uint16_t remote_address = 1;
  Duration keep_alive = std::chrono::seconds(60);  // off when not positive
};

// The link and transport layers of a master or an outstation. Data is always sent unconfirmed.
class Station {
 public:
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;
  virtual ~Station() = default;

 protected:
  enum class Role { kMaster, kOutstation };

  Station(Channel& channel, Role role, const LinkSettings& link, std::size_t max_rx_fragment, Logger logger);

  void Send(const Apdu& apdu);
  TimePoint Now() const { return channel_.port_.Now(); }
  void Wake() { channel_.port_.Wake(); }
  bool online() const { return channel_.is_open(); }
  void Warn(const std::string& text) const { logger_.Log(trace::kWarning, text); }
  const Logger& logger() const { return logger_; }

 private:
  friend class Channel;

  virtual void OnOpened() = 0;
  virtual void OnClosed() = 0;
  virtual void OnApdu(const Apdu& apdu) = 0;
  virtual void OnKeepAlive(bool answered) = 0;

  // Does what is due, short of starting a task.
  virtual void Poll() = 0;
  virtual TimePoint NextDeadline(bool line_is_free) const = 0;

  // Masters take turns on the line.
  virtual bool HoldsLine() const { return false; }
  virtual bool StartTask(bool /*commands_only*/) { return false; }

  void ResetLink();
  void OnFrame(const LinkFrame& frame);
  bool AcknowledgeCounted(const LinkFrame& frame);
  void OnSegment(ByteView segment);
  void SendFrame(LinkFunction function, ByteView data = {});
  void PollKeepAlive();
  TimePoint KeepAliveDeadline() const;
  void Trace(const Apdu& apdu, unsigned header_kind, unsigned object_kind, unsigned hex_kind) const;

  Channel& channel_;
  Role role_;
  LinkSettings link_;
  Logger logger_;
  Segmenter segmenter_;
  Reassembler reassembler_;
  std::optional<bool> expected_fcb_;  // none until the peer has reset the link
  TimePoint quiet_since_;
  TimePoint link_status_due_ = kNever;
};

}  // namespace quorin::dnp3
