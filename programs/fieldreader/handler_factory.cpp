#include "handler_factory.hpp"

#include "gateway/at_command_handler.hpp"
#include "gateway/qim_handler.hpp"
#include "meters/dlms/handler.hpp"
#include "meters/elgama/handler.hpp"
#include "meters/iec62056_21_handler.hpp"
#include "meters/mbus/handler.hpp"
#include "meters/modbus_handler.hpp"

namespace quorin::fieldreader {
namespace {

using namespace protocols;

template <typename Handler, auto... kArguments>
std::shared_ptr<ProtocolBase> Make(boost::asio::io_context& io, const Device& device) {
  return std::make_shared<Handler>(io, device, kArguments...);
}

struct Protocol {
  int id;
  std::shared_ptr<ProtocolBase> (*make)(boost::asio::io_context&, const Device&);
};

// clang-format off
constexpr Protocol kProtocols[] = {
    {1, Make<ModbusHandler, /*serial=*/true>},
    {2, Make<ModbusHandler, /*serial=*/false>},
    {8, Make<ElgamaHandler>},
    {9, Make<MbusHandler, /*serial=*/true>},
    {10, Make<MbusHandler, /*serial=*/false>},
    {13, Make<QimHandler>},
    {16, Make<AtCommandHandler>},
    {47, Make<Iec62056_21_Handler>},
    {48, Make<Dlms_Handler>},
};
// clang-format on

}  // namespace

std::shared_ptr<ProtocolBase> MakeHandler(boost::asio::io_context& io, const Device& device) {
  for (const Protocol& protocol : kProtocols) {
    if (protocol.id == device.protocol) return protocol.make(io, device);
  }
  return nullptr;
}

}  // namespace quorin::fieldreader
