#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "platform/env.h"

namespace tw {

// NOLINTNEXTLINE(concurrency-mt-unsafe): set at start-up, before tw_net starts a thread
void SetProcessEnv(const char* name, const char* value) { ::setenv(name, value, 1); }

void UseFineTimerResolution() {}

void SleepMicroseconds(int microseconds) {
  timespec wait{microseconds / 1000000, long(microseconds % 1000000) * 1000};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// LeakSanitizer's check, present in sanitized builds only: _Exit skips the one it makes at exit.
extern "C" __attribute__((weak)) void __lsan_do_leak_check();  // NOLINT(bugprone-reserved-identifier)

void ExitNow(int code) {
  if (__lsan_do_leak_check) __lsan_do_leak_check();
  std::_Exit(code);
}

}  // namespace tw
