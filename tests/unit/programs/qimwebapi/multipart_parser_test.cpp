#include <gtest/gtest.h>

#include "transcript.hpp"

namespace webapi {
namespace {

const std::string kFile = "--b\r\ncontent-disposition: form-data; filename=\"name=x;y\"; name=\"file\"\r\nA: b\r\n\r\n";
const std::string kData = "\r\n--\r\n--bb\r\n--b-\r\n";

TEST(MultipartParser, FindsThePartsWhereverTheBlocksEnd) {
  const std::string body =
      "preamble\r\n--b\r\nContent-Disposition: form-data; name=a\r\n\r\n\r\n" + kFile + kData + "\r\n--b--\r\nepilogue";
  for (std::size_t step = 1; step <= body.size(); ++step) {
    ASSERT_EQ(Transcript(body, step), "<text a><file file>" + kData) << step;
  }
}

TEST(MultipartParser, RefusesEveryCutBodyButTheEmptyOne) {
  const std::string body = kFile + kData + "\r\n--b--";
  EXPECT_EQ(Transcript("", 1), "");
  for (std::size_t size = 6; size < body.size(); ++size)
    EXPECT_EQ(Transcript(body.substr(0, size), 7), "refused") << size;
  EXPECT_EQ(Transcript("--b\r\nA: b\r\n\r\n\r\n--b--", 7), "refused");
}

}  // namespace
}  // namespace webapi
