// Uses the given number of KiB of stack in a thread started with the C library's default attributes, then says "ok":
// it shows which default stack size the programs get.
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// One KiB a call, which the compiler cannot fold, so that the stack really grows.
int Descend(int kib) {
  volatile char block[1024];
  block[0] = static_cast<char>(kib);
  if (kib <= 1) return block[0];
  return Descend(kib - 1) + block[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int kib = std::atoi(argv[1]);
  int result = 0;
  std::thread([&] { result = Descend(kib); }).join();
  std::printf("ok %d\n", result > 0 ? 1 : 0);
  return 0;
}
