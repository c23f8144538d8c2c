#pragma once

#include "event_queue.hpp"
#include "quorin/iec10x/iec104_link_state.hpp"
#include "quorin/iec10x/iec104_telegram.hpp"

namespace quorin::iec104 {

inline constexpr const char* kLog = "IEC104";

struct LinkSettings {
  int w = 0;                   // received I-frames after which they are acknowledged
  int k = 0;                   // sent I-frames that may be unacknowledged
  int t1 = 0, t2 = 0, t3 = 0;  // seconds
  int message_size = 0;
  iec10x::Asdu empty_asdu;  // has the field sizes
};

// The APCI layer of one connection: framing, start and stop, sequence numbers, windows and timers.
class LinkControl {
 public:
  using Clock = std::chrono::steady_clock;

  class Owner {
   public:
    virtual Clock::time_point Now() = 0;
    virtual void Write(ByteView bytes) = 0;

    // Data transfer begins, and the station's other connections have to end theirs.
    virtual void OnStarted() = 0;
    virtual void OnStopped() = 0;
    virtual void OnAsdu(iec10x::Asdu asdu) = 0;

    // The link is beyond repair. It has closed itself, and calls nothing after this.
    virtual void OnFailed() = 0;

   protected:
    ~Owner() = default;
  };

  // Every log line begins with `name`.
  LinkControl(Owner& owner, std::uint64_t session_id, std::string name, const LinkSettings& settings,
              EventQueue& queue);

  void Receive(ByteView bytes);
  void LinkBeat();

  // Queues an I-frame behind those that wait, and sends what the window allows. Dropped unless the link is started.
  void Send(iec10x::Asdu asdu);
  // The same for each, with what the window allows in one write.
  void Send(std::vector<iec10x::Asdu> asdus);

  // Stops data transfer, and ignores whatever comes later.
  void Close();

  bool started() const { return started_; }
  bool WindowFull() const { return queue_.GetUnconfirmedTelCount() >= settings_.k; }

 private:
  Telegram CreateTelegram() const;
  std::optional<Telegram> NextTelegram(ByteView received);
  void HandleUFrame(Telegram::UType function);
  void HandleIFrame(const Telegram& telegram);
  bool Acknowledge(const std::string& format, std::uint16_t nr);
  void Start();
  void Stop();
  void Fail(const std::string& reason);

  // False if the link is not started.
  bool Queue(iec10x::Asdu asdu);
  void CheckForUnsent();
  void SendS();
  void SendU(Telegram::UType function);
  void Transmit(ByteView frame);
  // Warns of a frame too long, and shows the frame in the debug log.
  void Check(ByteView frame) const;

  Owner& owner_;
  std::uint64_t session_id_;
  std::string name_;
  const LinkSettings& settings_;
  EventQueue& queue_;
  ApduSplitter splitter_;
  Bytes outgoing_;  // the frames of one write
  LinkState state_;
  bool started_ = false;
  bool closed_ = false;
};

}  // namespace quorin::iec104
