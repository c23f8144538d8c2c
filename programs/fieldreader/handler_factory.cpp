#include "handler_factory.hpp"

#include "gateway/at_command_handler.hpp"
#include "gateway/qim_handler.hpp"
#include "inverters/aurora_handler.hpp"
#include "inverters/comlynx_handler.hpp"
#include "inverters/delta_handler.hpp"
#include "inverters/diehl_handler.hpp"
#include "inverters/ginlong_handler.hpp"
#include "inverters/kaco_handler.hpp"
#include "inverters/kostal_handler.hpp"
#include "inverters/powerone_handler.hpp"
#include "inverters/redis_handler.hpp"
#include "inverters/sma_net_handler.hpp"
#include "inverters/solplus_handler.hpp"
#include "inverters/vbus_handler.hpp"
#include "inverters/vestas_handler.hpp"
#include "inverters/windlog_handler.hpp"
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
    {3, Make<AuroraHandler>},
    {4, Make<SmaNetHandler>},
    {5, Make<KacoHandler>},
    {6, Make<GinlongHandler>},
    {8, Make<ElgamaHandler>},
    {9, Make<MbusHandler, /*serial=*/true>},
    {10, Make<MbusHandler, /*serial=*/false>},
    {12, Make<SolplusHandler>},
    {13, Make<QimHandler>},
    {14, Make<VbusHandler>},
    {15, Make<WindlogHandler>},
    {16, Make<AtCommandHandler>},
    {17, Make<VestasHandler>},
    {19, Make<RedisHandler>},
    {27, Make<ComlynxHandler>},
    {28, Make<PoweroneHandler>},
    {29, Make<DeltaHandler>},
    {34, Make<DiehlHandler>},
    {45, Make<KostalHandler>},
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
