#pragma once

#include "quorin/iec10x/iec104_link_state.hpp"
#include "quorin/iec10x/iec104_telegram.hpp"
#include "station_config.hpp"

namespace quorin::iec104 {

// The controlling station's end of one connection: sequence numbers, confirmations and the timers t1 to t3. It knows
// no socket and no clock; time passes in beats of one second.
class ClientSession {
 public:
  class Owner {
   public:
    virtual void Write(ByteView apdu) = 0;

    // Takes the objects of an I-frame. False if they could not be stored.
    virtual bool HandleObjects(const Telegram& telegram) = 0;

    // Called for every frame, and when the outstation fails to answer.
    virtual void ReportCommunication(bool good) = 0;

   protected:
    ~Owner() = default;
  };

  ClientSession(const StationConfig& config, Owner& owner) : config_(config), owner_(owner) { ResetLink(); }

  // Forgets the last connection.
  void ResetLink();

  // Throws FramingError when the connection has to be closed.
  void Receive(ByteView bytes);

  // False when t1 has expired and the connection has to be closed.
  [[nodiscard]] bool LinkBeat();

  // An empty I-frame with the station's sizes and addresses.
  Telegram CreateTelegram() const;
  void Send(Telegram telegram);

  // Whether data transfer is active.
  bool started() const { return link_.started; }

 private:
  struct Link {
    bool started = false;
    LinkState counters;    // its stopwatches are not used
    int numbers_used = 0;  // how far below V(S) a number counts as past rather than as one not yet sent
    int t1 = 0;
    int t2 = 0;
    int t3 = 0;
    std::optional<int> test_age;  // beats since the oldest test frame that nothing has followed
  };

  int sent_unconfirmed() const { return SequenceDistance(link_.counters.acknowledged(), link_.counters.send_number()); }

  void HandleApdu(ByteView apdu);
  void HandleUFrame(const Telegram& telegram);
  void HandleSFrame(const Telegram& telegram);
  bool HandleIFrame(const Telegram& telegram, bool decoded);
  void TakeConfirmation(std::uint16_t nr, const char* complaint);
  void SuperviseIdleLink();
  void SendU(Telegram::UType type);
  void SendS();

  const StationConfig& config_;
  Owner& owner_;
  ApduSplitter splitter_;
  Link link_;
};

}  // namespace quorin::iec104
