#pragma once

#include "core/protocol_base.hpp"
#include "inverters/sma_channels_codec.hpp"
#include "inverters/sma_net.hpp"

namespace quorin::protocols {

// Finds the inverter by its serial number and learns its channels, once. A job is either "index|type" in hexadecimal,
// with tags of the same form that get raw values, or "#", with tags that name channels and get scaled values.
class SmaNetHandler : public ProtocolBase {
 public:
  SmaNetHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override;
  std::string GetRequestStr(const std::string& todo) override;

 private:
  // One request reads all channels of a type.
  struct SmaNetChannelType {
    int index;  // the lowest that a tag uses; for the log
    Bytes data;
  };

  bool LoadChannelList(sma::SmaNet& bus);
  void BuildTypeMap();
  bool RequestTypes(sma::SmaNet& bus);
  bool RequestChannel(sma::SmaNet& bus, const std::string& todo);
  std::optional<double> ValueByName(const std::string& name) const;
  std::optional<double> ValueByNumber(const std::string& todo) const;

  const std::uint32_t serial_number_;
  const io::SerialConfig serial_config_;
  const int timeout_ms_;

  std::uint16_t address_ = 0;
  std::optional<sma::SmaNetChannelList> channel_list_;
  std::map<std::uint16_t, SmaNetChannelType> types_;
  bool by_name_ = false;
  std::uint32_t reference_time_ = 0;
  Bytes single_reply_;
};

}  // namespace quorin::protocols
