// LoadLibraryW of "steam_api64.dll"; the normal search starts in the executable's folder.
#include <string>

#include "platform/library.h"

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryW(const wchar_t* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) unsigned long __stdcall GetLastError();
__declspec(dllimport) unsigned long __stdcall GetModuleFileNameW(void* module, wchar_t* name, unsigned long size);
__declspec(dllimport) unsigned long __stdcall GetFileAttributesW(const wchar_t* name);
__declspec(dllimport) unsigned long __stdcall FormatMessageA(unsigned long flags, const void* source,
                                                             unsigned long messageId, unsigned long languageId,
                                                             char* buffer, unsigned long size, void* arguments);
}

namespace tw {

const char* SteamLibraryName() { return "steam_api64.dll"; }

namespace {

constexpr unsigned long kInvalidAttributes = 0xFFFFFFFF;
constexpr unsigned long kFormatFromSystem = 0x1000, kFormatIgnoreInserts = 0x200;
constexpr unsigned long kModNotFound = 126;

// "error N: text" for a Windows error code, the text without its line end.
std::string ErrorText(unsigned long code) {
  char text[512] = {};
  FormatMessageA(kFormatFromSystem | kFormatIgnoreInserts, nullptr, code, 0, text, sizeof text, nullptr);
  std::string result = "error " + std::to_string(code);
  std::string message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (!message.empty()) result += ": " + message;
  return result;
}

// Whether the library file lies beside the executable, where the search looks first.
bool BesideExecutable() {
  wchar_t path[32768];
  const unsigned long n = GetModuleFileNameW(nullptr, path, 32768);
  if (n == 0 || n >= 32768) return false;
  std::wstring file(path, n);
  file = file.substr(0, file.find_last_of(L"\\/") + 1) + L"steam_api64.dll";
  return GetFileAttributesW(file.c_str()) != kInvalidAttributes;
}

}  // namespace

void* LoadSteamLibrary(std::string& reason) {
  reason.clear();
  if (void* library = LoadLibraryW(L"steam_api64.dll")) return library;
  const unsigned long code = GetLastError();
  // 126 alone means nothing was found, unless the file is there (then a dependency is missing).
  if (code != kModNotFound || BesideExecutable()) reason = ErrorText(code);
  return nullptr;
}

void* LibrarySymbol(void* library, const char* name) {
  return library ? reinterpret_cast<void*>(GetProcAddress(library, name)) : nullptr;
}

}  // namespace tw
