// Windows implementation of the tests' own OS operations that both systems have.
#include <cstdint>

#include "platform/test_os.h"
#include "platform/win32_api.h"

namespace qm::test {

using namespace win32;

namespace {
using Hkey = void*;
const Hkey kCurrentUser = reinterpret_cast<Hkey>(intptr_t(int32_t(0x80000001)));
constexpr Dword kRegistryString = 1;  // REG_SZ
constexpr Dword kTerminateAccess = 0x0001;
extern "C" {
__declspec(dllimport) long __stdcall RegSetKeyValueW(Hkey key, const wchar_t* subKey, const wchar_t* value, Dword type,
                                                     const void* data, Dword size);
__declspec(dllimport) long __stdcall RegDeleteKeyValueW(Hkey key, const wchar_t* subKey, const wchar_t* value);
__declspec(dllimport) Handle __stdcall OpenProcess(Dword access, int inherit, Dword processId);
__declspec(dllimport) int __stdcall TerminateProcess(Handle process, unsigned exitCode);
__declspec(dllimport) void* __stdcall LoadLibraryW(const wchar_t* name);
}

// Wine's XInput polls devices on a thread of its own, which keeps running when SDL frees the
// library at SDL_Quit; the next poll then faults in code no longer mapped (a page fault in
// "wine_xinput_hid_update", ending a test program at random). The test program holds a reference
// of its own for its whole run, so the library stays mapped.
[[maybe_unused]] void* const kKeepXInputLoaded = LoadLibraryW(L"xinput1_4.dll");
}  // namespace

void KillProcess(long long id) {
  const Handle process = OpenProcess(kTerminateAccess, 0, Dword(id));
  if (!process) return;
  TerminateProcess(process, 1);
  CloseHandle(process);
}

std::filesystem::path InstallStandInSteam(const std::filesystem::path& steamFolder,
                                          const std::filesystem::path& standIn) {
  std::filesystem::create_directories(steamFolder);
  const std::filesystem::path client = steamFolder / L"steam.exe";
  std::filesystem::copy_file(standIn, client, std::filesystem::copy_options::overwrite_existing);
  return client;
}

void RegisterSteamFolder(const std::filesystem::path&, const std::filesystem::path& steamFolder) {
  if (steamFolder.empty()) {
    UnregisterSteamFolder();
    return;
  }
  const std::wstring value = steamFolder.wstring();
  RegSetKeyValueW(kCurrentUser, L"Software\\Valve\\Steam", L"SteamPath", kRegistryString, value.c_str(),
                  Dword((value.size() + 1) * sizeof(wchar_t)));
}

void UnregisterSteamFolder() { RegDeleteKeyValueW(kCurrentUser, L"Software\\Valve\\Steam", L"SteamPath"); }

}  // namespace qm::test
