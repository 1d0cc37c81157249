// The Steam client on Windows: "SteamPath" from the user's registry, the Toolhelp process list
// limited to this user's session, and CreateProcessW for starts and the shutdown request.
#include <cwchar>
#include <string>

#include "platform/env.h"
#include "platform/steam_client.h"
#include "platform/win32_api.h"

namespace qm {

using namespace win32;

namespace {

using Hkey = void*;
struct ProcessEntry32W {
  Dword dwSize;
  Dword cntUsage;
  Dword th32ProcessID;
  uintptr_t th32DefaultHeapID;
  Dword th32ModuleID;
  Dword cntThreads;
  Dword th32ParentProcessID;
  long pcPriClassBase;
  Dword dwFlags;
  wchar_t szExeFile[260];
};
static_assert(sizeof(ProcessEntry32W) == 568 && offsetof(ProcessEntry32W, szExeFile) == 44);

const Hkey kCurrentUser = reinterpret_cast<Hkey>(intptr_t(int32_t(0x80000001)));
constexpr Dword kRegistryStringOnly = 0x2;  // RRF_RT_REG_SZ
constexpr Dword kSnapProcess = 0x2;         // TH32CS_SNAPPROCESS
constexpr Dword kDetachedProcess = 0x8;

extern "C" {
__declspec(dllimport) long __stdcall RegGetValueW(Hkey key, const wchar_t* subKey, const wchar_t* value, Dword flags,
                                                  Dword* type, void* data, Dword* size);
__declspec(dllimport) Handle __stdcall CreateToolhelp32Snapshot(Dword flags, Dword processId);
__declspec(dllimport) int __stdcall Process32FirstW(Handle snapshot, ProcessEntry32W* entry);
__declspec(dllimport) int __stdcall Process32NextW(Handle snapshot, ProcessEntry32W* entry);
__declspec(dllimport) int __stdcall ProcessIdToSessionId(Dword processId, Dword* sessionId);
}

}  // namespace

SteamClientContext CaptureSteamClientContext() {
  SteamClientContext context;
  context.environment = StartEnvironment();
  return context;
}

SteamPackaging SteamPackagingOf(const std::filesystem::path&) { return SteamPackaging::Native; }

bool FlatpakSteamMayStartHostPrograms(const SteamClientContext&) { return false; }

std::filesystem::path SteamPathFromRegistry(const SteamClientContext&) {
  wchar_t buffer[260] = {};  // 520 bytes
  Dword size = sizeof buffer;
  if (RegGetValueW(kCurrentUser, L"Software\\Valve\\Steam", L"SteamPath", kRegistryStringOnly, nullptr, buffer,
                   &size) != 0)
    return {};
  return std::filesystem::path(buffer);
}

std::filesystem::path SteamProgramPath(const std::filesystem::path& steamFolder) { return steamFolder / L"steam.exe"; }

bool IsSteamRunning() {
  const Handle snapshot = CreateToolhelp32Snapshot(kSnapProcess, 0);
  if (snapshot == kInvalidHandle) return false;
  // Only this session's Steam counts: another signed-in user's client cannot be closed from here.
  Dword ownSession = 0;
  const bool knowSession = ProcessIdToSessionId(GetCurrentProcessId(), &ownSession) != 0;
  ProcessEntry32W entry = {};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (bool more = Process32FirstW(snapshot, &entry) != 0; more && !found;
       more = Process32NextW(snapshot, &entry) != 0) {
    if (_wcsicmp(entry.szExeFile, L"steam.exe") != 0) continue;
    Dword session = 0;
    found = !knowSession || (ProcessIdToSessionId(entry.th32ProcessID, &session) && session == ownSession);
  }
  CloseHandle(snapshot);
  return found;
}

bool IsSteamRunning(const std::filesystem::path&) { return IsSteamRunning(); }

void RunSteamClient(const SteamClientContext& context, const std::filesystem::path& steamFolder, bool shutdown) {
  std::wstring commandLine = L"\"" + SteamProgramPath(steamFolder).wstring() + L"\"";
  if (shutdown) commandLine += L" -shutdown";
  // The environment block: the NAME=value strings in the order given (GetEnvironmentStringsW's,
  // which is sorted as CreateProcessW wants it), each ended by a NUL, then an empty string.
  std::wstring block;
  for (const std::string& entry : context.environment) {
    block += Wide(entry);
    block += L'\0';
  }
  block += L'\0';
  const Dword flags = (shutdown ? 0 : kDetachedProcess) | (context.environment.empty() ? 0 : kCreateUnicodeEnvironment);
  StartupInfoW startup = {};
  startup.cb = sizeof startup;
  ProcessInformation info = {};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, 0, flags,
                      context.environment.empty() ? nullptr : block.data(), shutdown ? nullptr : steamFolder.c_str(),
                      &startup, &info))
    return;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

}  // namespace qm

namespace qm {
const char* SteamIconFileName() { return "icon.ico"; }
}  // namespace qm
