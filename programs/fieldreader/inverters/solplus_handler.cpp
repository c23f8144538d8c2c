#include "inverters/solplus_handler.hpp"

#include "inverters/outcomes.hpp"
#include "inverters/solplus_codec.hpp"
#include "quorin/http_client.hpp"

namespace quorin::protocols {

SolplusHandler::SolplusHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device), url_(driver().GetProperty<std::string>("URL")), timeout_ms_(ReadTimeoutMs(driver())) {}

bool SolplusHandler::FetchData(const std::string& /*todo*/) {
  if (HttpClient(url_, timeout_ms_).Get(&page_)) return true;
  page_.clear();
  return false;
}

TagResult SolplusHandler::FetchTag(const Tag& tag) { return ValueOrNt(tag, solplus::GetValue(page_, tag.todo)); }

}  // namespace quorin::protocols
