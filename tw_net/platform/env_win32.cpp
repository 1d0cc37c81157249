#include <string>

#include "platform/env.h"

extern "C" {
__declspec(dllimport) int __stdcall SetEnvironmentVariableW(const wchar_t* name, const wchar_t* value);
__declspec(dllimport) unsigned __stdcall timeBeginPeriod(unsigned milliseconds);  // winmm
__declspec(dllimport) void* __stdcall GetCurrentProcess();
__declspec(dllimport) int __stdcall TerminateProcess(void* process, unsigned exitCode);
__declspec(dllimport) void* __stdcall CreateWaitableTimerExW(void* attributes, const wchar_t* name, unsigned flags,
                                                             unsigned access);
__declspec(dllimport) int __stdcall SetWaitableTimer(void* timer, const long long* due, long period, void* routine,
                                                     void* argument, int resume);
__declspec(dllimport) unsigned __stdcall WaitForSingleObject(void* handle, unsigned milliseconds);
__declspec(dllimport) void __stdcall Sleep(unsigned milliseconds);
}

namespace tw {

void SetProcessEnv(const char* name, const char* value) {
  // The names and values tw_net sets are ASCII.
  const std::string n(name), v(value);
  SetEnvironmentVariableW(std::wstring(n.begin(), n.end()).c_str(), std::wstring(v.begin(), v.end()).c_str());
}

// Asked once and kept until the process ends, which releases it.
void UseFineTimerResolution() { timeBeginPeriod(1); }

namespace {
constexpr unsigned kCreateWaitableTimerHighResolution = 0x2, kTimerAllAccess = 0x1F0003, kInfinite = 0xFFFFFFFF;

// One timer per thread that sleeps, made at its first sleep; null where Windows has none (before
// 1803), and the thread then sleeps whole milliseconds.
void* HighResolutionTimer() {
  thread_local void* const timer =
      CreateWaitableTimerExW(nullptr, nullptr, kCreateWaitableTimerHighResolution, kTimerAllAccess);
  return timer;
}
}  // namespace

void SleepMicroseconds(int microseconds) {
  void* const timer = HighResolutionTimer();
  const long long due = -10LL * microseconds;  // relative, in 100 ns units
  if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, 0)) {
    WaitForSingleObject(timer, kInfinite);
    return;
  }
  Sleep(unsigned((microseconds + 999) / 1000));
}

// ExitProcess would still run every DLL's detach code (the Steam runtime's among them) after the
// other threads were stopped wherever they stood.
void ExitNow(int code) {
  TerminateProcess(GetCurrentProcess(), unsigned(code));
  for (;;) {
  }
}

}  // namespace tw
