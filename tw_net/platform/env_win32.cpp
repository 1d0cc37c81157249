#include <string>

#include "platform/env.h"

extern "C" {
__declspec(dllimport) int __stdcall SetEnvironmentVariableW(const wchar_t* name, const wchar_t* value);
__declspec(dllimport) unsigned __stdcall timeBeginPeriod(unsigned milliseconds);  // winmm
__declspec(dllimport) void* __stdcall GetCurrentProcess();
__declspec(dllimport) int __stdcall TerminateProcess(void* process, unsigned exitCode);
}

namespace tw {

void SetProcessEnv(const char* name, const char* value) {
  // The names and values tw_net sets are ASCII.
  const std::string n(name), v(value);
  SetEnvironmentVariableW(std::wstring(n.begin(), n.end()).c_str(), std::wstring(v.begin(), v.end()).c_str());
}

// Asked once and kept until the process ends, which releases it.
void UseFineTimerResolution() { timeBeginPeriod(1); }

// ExitProcess would still run every DLL's detach code (the Steam runtime's among them) after the
// other threads were stopped wherever they stood.
void ExitNow(int code) {
  TerminateProcess(GetCurrentProcess(), unsigned(code));
  for (;;) {
  }
}

}  // namespace tw
