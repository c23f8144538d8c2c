#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "request.hpp"

namespace webapi {
namespace {

namespace fs = std::filesystem;

std::string Content(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

TEST(TemporaryFile, IsRemovedWithItsObject) {
  std::string path;
  {
    TemporaryFile upload;
    path = upload.path();
    upload.Write("image");
    EXPECT_EQ(Content(path), "image");
  }
  EXPECT_FALSE(fs::exists(path));
}

// Once an upload has been moved away, a parallel request may be given the same name.
TEST(TemporaryFile, LeavesTheNextFileOfItsNameAlone) {
  std::string path;
  {
    TemporaryFile upload;
    path = upload.path();
    upload.Write("image");
    ASSERT_EQ(std::rename(path.c_str(), "/tmp/moved"), 0);
    std::ofstream(path) << "other";
  }
  EXPECT_EQ(Content(path), "other");
  EXPECT_EQ(Content("/tmp/moved"), "image");
}

}  // namespace
}  // namespace webapi
