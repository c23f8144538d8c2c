#include "inverters/aurora_handler.hpp"

#include <cstdio>
#include <iomanip>

#include "inverters/outcomes.hpp"

namespace quorin::protocols {

AuroraHandler::AuroraHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      id_(driver().GetProperty<int>("ID")),
      serial_config_(ReadSerialConfig(driver(), {.baudrate = Option::kRequired,
                                                 .data_bits = Option::kIgnored,
                                                 .stop_bits = Option::kIgnored,
                                                 .parity = Option::kIgnored,
                                                 .flow_control = Option::kIgnored})),
      timeout_ms_(ReadTimeoutMs(driver())) {}

std::optional<AuroraHandler::Query> AuroraHandler::Query::Parse(const std::string& todo) {
  Query query;
  if (std::sscanf(todo.c_str(), "%d|%d", &query.command, &query.parameter) < 1) return std::nullopt;
  return query;
}

bool AuroraHandler::FetchData(const std::string& todo) {
  value_.reset();
  query_ = Query::Parse(todo).value_or(Query());
  const Transport line = OpenEndpointOrSerial(serial_config_, timeout_ms_);
  if (!line) {
    last_error_ = open_error_;
    return false;
  }
  aurora::Aurora inverter(*line, static_cast<std::uint8_t>(id_));
  if (const auto error = FailureOf("AURORA", [&] { value_ = HandleRequest(inverter); })) last_error_ = *error;
  return value_.has_value();
}

double AuroraHandler::HandleRequest(aurora::Aurora& inverter) const {
  const auto parameter = static_cast<std::uint8_t>(query_.parameter);
  switch (query_.command) {
    case aurora::kStates: {
      const Bytes states = inverter.GetStates();
      if (static_cast<std::size_t>(query_.parameter) >= states.size())
        throw std::runtime_error("Option is out of range");
      return states[parameter];
    }
    case aurora::kDsp:
      return inverter.GetDsp(parameter, 0);
    case aurora::kEnergy10Sec:
      return inverter.GetEnergy10Sec(parameter);
    case aurora::kCumulatedEnergy:
      return inverter.GetCE(parameter);
    default:
      throw std::runtime_error("Command " + std::to_string(query_.command) + " is not supported");
  }
}

TagResult AuroraHandler::FetchTag(const Tag& tag) {
  return Query::Parse(tag.todo) == query_ ? ValueOrNt(tag, value_) : TagFailure(tag);
}

std::string AuroraHandler::GetResultStr() {
  if (!value_) return "NA";
  std::ostringstream text;
  text << std::setprecision(query_.command == aurora::kDsp ? 9 : 10) << *value_;
  return text.str();
}

std::string AuroraHandler::GetRequestStr(const std::string& /*todo*/) {
  return "[" + ToText(id_) + "|" + ToText(query_.command) + "|" + ToText(query_.parameter) + "]";
}

}  // namespace quorin::protocols
