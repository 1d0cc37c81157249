#include <cstdlib>

#include "platform/env.h"

namespace tw {

void SetProcessEnv(const char* name, const char* value) { ::setenv(name, value, 1); }

void UseFineTimerResolution() {}

void ExitNow(int code) { std::_Exit(code); }

}  // namespace tw
