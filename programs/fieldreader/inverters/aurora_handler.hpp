#pragma once

#include "core/protocol_base.hpp"
#include "inverters/aurora.hpp"

namespace quorin::protocols {

// A job is "command|parameter" in decimal and yields one value, for the tags that repeat its text.
class AuroraHandler : public ProtocolBase {
 public:
  AuroraHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override;
  std::string GetRequestStr(const std::string& todo) override;

 private:
  struct Query {
    // Nothing when the text has no command. A missing parameter is 0.
    static std::optional<Query> Parse(const std::string& todo);
    bool operator==(const Query&) const = default;

    int command = 0;
    int parameter = 0;
  };

  double HandleRequest(aurora::Aurora& inverter) const;

  const int id_;
  const io::SerialConfig serial_config_;
  const int timeout_ms_;
  Query query_;
  std::optional<double> value_;
};

}  // namespace quorin::protocols
