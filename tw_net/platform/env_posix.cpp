#include <cstdlib>

#include "platform/env.h"

namespace tw {

// NOLINTNEXTLINE(concurrency-mt-unsafe): set at start-up, before tw_net starts a thread
void SetProcessEnv(const char* name, const char* value) { ::setenv(name, value, 1); }

void UseFineTimerResolution() {}

void ExitNow(int code) { std::_Exit(code); }

}  // namespace tw
