#pragma once

#include <functional>

#include "quorin/dlms/client.hpp"
#include "quorin/dlms/error.hpp"
#include "quorin/process/unique_fd.hpp"

namespace quorin::dlms {

inline constexpr const char* kRed = "\033[0;31m";
inline constexpr const char* kGreen = "\033[0;32m";
inline constexpr const char* kYellow = "\033[0;33m";

// One connection to one DLMS meter: the line, the resends and the association. It has descriptors of its own and
// blocks the thread while it waits. Every operation gives a result code of error.hpp.
class CGXCommunication {
 public:
  // The client and the saved reply, which keeps the association view, must outlive the object.
  // `invocation_counter` is the logical name of the meter's frame counter, or null.
  CGXCommunication(Client& client, std::uint16_t wait_time_ms, const char* invocation_counter, Reply& saved_reply,
                   std::string log_prefix);
  ~CGXCommunication() { Close(); }

  // The line: communication_line.cpp.

  // `text` is "/dev/ttyS1" or "/dev/ttyS1:9600:8None1".
  int Open(const std::string& text);
  int Connect(const std::string& host, std::uint16_t port);
  int SendData(const Message& frame);
  int ReadData(Bytes& buffer);
  // Appends serial bytes until there are six, and one after position `start` is the end byte.
  int Read(std::uint8_t end_byte, Bytes& buffer, std::size_t start = 0);
  // Logs the bytes from position `start` on.
  void FormatFrame(ByteView bytes, std::size_t start = 0) const;
  static bool IsIPv6Address(const std::string& host) { return host.find(':') != std::string::npos; }

  // The association and single attributes: communication.cpp.

  int ReadDLMSPacket(const Message& request, Reply& reply);
  int ReadDataBlock(const Message& request, Reply& reply);
  int ReadDataBlock(const Client::Frames& request, Reply& reply);
  int UpdateFrameCounter();
  int InitializeConnection();
  int GetAssociationView();
  int Read(Object& object, int index, std::string& value);
  int Release();
  int Disconnect();
  int Close();

  // Lists, writes, profiles and the complete read-out: communication_readout.cpp.

  int ReadList(std::span<const Target> list);
  int WriteList(std::span<const Target> list);
  int ReadByAccess(std::span<AccessItem> list);
  int Write(Object& object, int index, const Value& value);
  int Write(Object& object, int index);
  int Method(Object& object, int index, const Value& data);
  int ReadRowsByEntry(Object& profile, std::uint32_t first, std::uint32_t count, std::string& result);
  int ReadRowsByRange(Object& profile, const std::tm& start, const std::tm& end, std::string& result);
  int ReadRowsByRange(Object& profile, const Value& start, const Value& end, std::string& result);
  int ReadScalerAndUnits();
  int GetProfileGenericColumns();
  int GetProfileGenerics();
  int GetReadOut();
  // With a file, the object list comes from it if it can, and is written to it afterwards.
  int ReadAll(const char* file_name);

 private:
  bool IsOpen() const { return socket_ || serial_; }
  bool UsesWrapper() const { return client_.settings().interface == Interface::kWrapper; }
  int Fail(const std::string& text, int code) const;
  int FailWithErrno(const std::string& text, std::optional<int> code = std::nullopt) const;
  void LogFrame(const char* title, ByteView bytes, std::size_t start = 0) const;
  int OpenModeE();
  bool WriteModeE(std::string_view text);
  int AwaitConnection();
  int ReadSocket(Bytes& buffer);
  void DiscardInput();

  int AwaitReply(const Message& request, Reply& reply);
  void LogNotification(ByteView apdu) const;
  // Sends the request that `make` builds, and hands the whole reply to `use`. Both may throw.
  int Exchange(const std::function<Client::Frames()>& make, const std::function<void(const Reply&)>& use = {});
  int Associate();
  int Authenticate(ByteView challenge);

  int InBatches(std::size_t size, const std::function<int(std::size_t first, std::size_t count)>& step);
  int ReadRows(Object& profile, const Selection& selection, std::string& result);
  int ReadProfile(Object& profile);

  Client& client_;
  UniqueFd socket_;
  UniqueFd serial_;
  const int wait_time_ms_;
  const char* const invocation_counter_;
  Reply& saved_reply_;
  const std::string prefix_;
  Message last_sent_;  // to know its secret when the line echoes it
};

}  // namespace quorin::dlms
