#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <cstdlib>

#include "quorin/bytes/bytes.hpp"
#include "quorin/redis/message.hpp"

namespace {

std::string Replies(std::string_view bytes, std::size_t step) {
  quorin::redis::ReplyParser parser;
  std::string printed;
  try {
    for (std::size_t start = 0; start < bytes.size(); start += step) {
      parser.Feed(bytes.substr(start, step));
      while (const auto reply = parser.Next()) printed += reply->message.Print() + reply->error.value_or("");
    }
  } catch (const quorin::redis::ConnectionError&) {
  } catch (const boost::bad_lexical_cast&) {
  }
  return printed;
}

}  // namespace

// How the stream is cut into reads must not change what it means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = quorin::AsText({data, size});
  if (Replies(bytes, size) != Replies(bytes, 1)) std::abort();
  return 0;
}
