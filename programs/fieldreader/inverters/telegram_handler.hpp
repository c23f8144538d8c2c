#pragma once

#include "core/protocol_base.hpp"
#include "inverters/values_codec.hpp"

namespace quorin::protocols {

// What Delta and Diehl share. A job is a request in hexadecimal, and a tag is a range of the reply's data, also in
// hexadecimal. A command sends its tag's text as a request; the commanded value plays no part.
class TelegramHandler : public ProtocolBase {
 public:
  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  bool SetTag(const TagResult& value) override;
  std::string GetResultStr() override { return data_ ? "" : refusal_.empty() ? "NA" : refusal_; }

 protected:
  static constexpr const char* kWrongAddress = "Wrong transaction received (slave address didn't match)";

  // A well-formed reply that is no answer to us. Unlike that of a DecodeError, its text reaches the tags.
  class Refusal : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  TelegramHandler(boost::asio::io_context& io, const Device& device, const char* log_prefix, ByteRange::Mask mask);

  // Throws std::logic_error for bytes that make no request.
  virtual Bytes CreateTelegram(ByteView request) const = 0;

  // The reply's data. Throws DecodeError or Refusal.
  virtual Bytes ParseResponse(ByteView reply) const = 0;

 private:
  Bytes ParseJob(const std::string& todo);
  bool Transfer(ByteView telegram);

  const char* const log_prefix_;
  const ByteRange::Mask mask_;
  const int timeout_ms_;
  const io::SerialConfig serial_config_;
  std::optional<Bytes> data_;
  std::string refusal_;
};

}  // namespace quorin::protocols
