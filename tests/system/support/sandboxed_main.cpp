#include <gmock/gmock.h>

#include <cstdlib>
#include <iostream>

// These tests write to the gateway's real paths and to whichever Redis answers there.
int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests) && std::getenv("QUORIN_SANDBOX") == nullptr) {
    std::cerr << "These tests run only in the sandbox: ./dev test -k sandboxed\n";
    return 1;
  }
  return RUN_ALL_TESTS();
}
