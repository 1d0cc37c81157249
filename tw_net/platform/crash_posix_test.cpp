// The crash reporter on a thread tw_net starts: a stack overflow there is reported too, from the
// thread's own alternate stack.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "bridge/threads.h"
#include "platform/crash.h"

namespace tw {
namespace {

volatile int recursionLimit = 1 << 30;  // never reached: the stack runs out first

int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = char(depth);
  if (depth >= recursionLimit) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

TEST(CrashReporter, AStackOverflowOnAStartedThreadIsReported) {
  if (std::getenv("TW_NET_SKIP_CRASH")) GTEST_SKIP() << std::getenv("TW_NET_SKIP_CRASH");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallCrashReporter();
        StartThread([] { Recurse(0); });
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "\\[tw_net\\] CRASH 0000000B at ");
}

}  // namespace
}  // namespace tw
