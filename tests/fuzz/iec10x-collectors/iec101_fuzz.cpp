#include "poll_session.hpp"

using namespace quorin;

// A series of answers, each a length and the body of a frame, so that their check sums are right.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  iec101::StationConfig config;
  config.poll_retry_count = 2;
  iec101::PollSession session(config);
  for (ByteReader in({data, size}); !in.empty();) {
    const std::size_t length = in.U8();
    const ByteView body = in.Take(std::min(length, in.remaining()));
    session.NextRequest({});
    std::optional<iec101::Telegram> answer;
    try {
      answer = session.Decode(body.size() <= 2 ? quorin::iec10x::ft12::FixedFrame(body)
                                               : quorin::iec10x::ft12::VariableFrame(body));
    } catch (const std::exception&) {
      session.OnBadAnswer();
      continue;
    }
    answer ? session.OnAnswer(*answer) : void(session.OnSilence());
  }
  return 0;
}
