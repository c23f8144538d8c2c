// Preloaded into the programs on glibc: every thread that is started without a stack size of its own gets the 128 KiB
// that musl, the board's C library, gives it, rather than glibc's 8 MiB, so that a thread that needs more fails here.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t kBoardStack = 128 * 1024;

[[gnu::constructor]] void UseTheBoardsStackSize() {
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) != 0 || pthread_attr_setstacksize(&attributes, kBoardStack) != 0 ||
      pthread_setattr_default_np(&attributes) != 0) {
    std::fputs("board-stacks: the default thread stack size cannot be set\n", stderr);
    std::abort();
  }
  pthread_attr_destroy(&attributes);
}

}  // namespace
