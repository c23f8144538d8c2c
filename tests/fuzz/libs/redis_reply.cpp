#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <cstdlib>

#include "quorin/bytes/bytes.hpp"
#include "quorin/redis/message.hpp"

namespace {

// Messages of subscriptions print alike, whether they were read in place or as replies.
std::string Replies(std::string_view bytes, std::size_t step, bool in_place) {
  quorin::redis::ReplyParser parser;
  std::string printed;
  const auto take = [&](const quorin::redis::PushMessage& push) {
    printed += "pushed " + push.Print();
    return true;
  };
  try {
    for (std::size_t start = 0; start < bytes.size(); start += step) {
      parser.Feed(bytes.substr(start, step));
      while (true) {
        if (in_place && parser.NextPush(take)) continue;
        const auto reply = parser.Next();
        if (!reply) break;
        if (const auto push = quorin::redis::AsPushMessage(reply->message)) {
          take(*push);
        } else {
          printed += reply->message.Print() + reply->error.value_or("");
        }
      }
    }
  } catch (const quorin::redis::ConnectionError&) {
  } catch (const boost::bad_lexical_cast&) {
  }
  return printed;
}

}  // namespace

// How the stream is cut into reads, and whether messages are read in place, must not change what it means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = quorin::AsText({data, size});
  const std::string whole = Replies(bytes, size, false);
  if (Replies(bytes, 1, false) != whole || Replies(bytes, size, true) != whole || Replies(bytes, 1, true) != whole) {
    std::abort();
  }
  return 0;
}
