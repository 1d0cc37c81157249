// tw_net's own process environment.
#pragma once

namespace tw {

void SetProcessEnv(const char* name, const char* value);

// Short sleeps last about what they ask for, for the process's lifetime: Windows 10 2004 and
// later otherwise round each one up to the next 15.6 ms tick. Nothing to do elsewhere.
void UseFineTimerResolution();

// Sleeps about `microseconds` (a fraction of a millisecond is kept): on Windows a high-resolution
// waitable timer (Windows 10 1803 and later), else the 1 ms the fine timer resolution allows.
void SleepMicroseconds(int microseconds);

// Ends the process at once with `code`: no destructors, no exit handlers, no library detach code
// running under threads that are still live.
[[noreturn]] void ExitNow(int code);

}  // namespace tw
