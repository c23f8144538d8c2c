#include <cstdlib>

#include "quorin/bytes/bytes.hpp"
#include "request.hpp"
#include "transcript.hpp"

// Where the blocks end must not change what a body means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(quorin::AsText({data, size}));
  if (webapi::Transcript(body, size) != webapi::Transcript(body, 3)) std::abort();
  webapi::ParseUrlEncoded(body);
  return 0;
}
