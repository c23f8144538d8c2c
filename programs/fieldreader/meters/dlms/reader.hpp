#pragma once

#include <map>
#include <memory>

#include "core/model.hpp"
#include "meters/dlms/communication.hpp"
#include "quorin/connections_tracker.hpp"

namespace quorin::dlms {

struct ReaderOptions {
  int timeout_ms;
  std::uint32_t client_address;
  std::uint32_t server_address;
  std::string mode;
  std::string authentication;
  std::string password;
  Keys keys;
  std::string referencing;
  std::string endpoint;  // the peer's name in the tracker
  std::string log_prefix;
};

// Reads the object that a tag names, and keeps the association with the meter alive.
class dlms {
 public:
  // Both must outlive the reader.
  dlms(ConnectionsTracker& tracker, const ReaderOptions& options) : tracker_(tracker), options_(options) {}
  ~dlms();

  // 0 when it has made a new client and a new communication object; -1 while the old ones are still there.
  int init();

  // Closes the line, and drops what init() made.
  void Reset();

  // 0 when the tag was handled, even if its value is NaN; not 0 when there is no association or no view of it.
  int readObject(const fieldreader::Tag& tag);

  CGXCommunication& communication() { return *communication_; }

  // The last attempt to associate failed, so the meter is not answering now.
  bool association_lost() const { return association_lost_; }

  // The latest value by the tag's text. NaN marks a failed read.
  std::map<std::string, double> values;

 private:
  struct Address {
    std::string obis;
    int index = -1;  // none
  };

  Address ParseAddress(const std::string& text) const;
  bool Associate();
  double ReadAttribute(Object& object, const Address& address);
  double ReadScaled(Object& object, const Address& address, const std::string& todo);
  bool ReadAgain(Object& object, int index, const Address& address, std::string& text);
  void LogFailedRead(const Address& address, int code) const;
  double ToNumber(const std::string& text, const Address& address) const;

  ConnectionsTracker& tracker_;
  const ReaderOptions& options_;
  Reply saved_reply_;
  std::unique_ptr<Client> client_;
  std::unique_ptr<CGXCommunication> communication_;
  bool connected_ = false;
  bool association_lost_ = false;
  std::map<int, std::uint16_t> classes_;  // by short name, as the object list gave them; kept past a new client
  std::uint32_t invocation_counter_ = 0;  // goes on from one client to the next, as a meter refuses an old one
};

}  // namespace quorin::dlms
