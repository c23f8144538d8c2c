#include "inverters/redis_handler.hpp"

namespace quorin::protocols {

RedisHandler::RedisHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device), client_(io), prefix_(driver().GetProperty<std::string>("PREFIX", "")) {}

bool RedisHandler::FetchData(const std::string& todo) {
  try {
    record_text_ = client_.list.Get(prefix_ + todo, 0);
    return true;
  } catch (const std::exception&) {
    // A list that is not there yet is nothing to warn of, and the client logs a lost connection itself.
    return false;
  }
}

}  // namespace quorin::protocols
