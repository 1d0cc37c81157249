// The few Win32 calls and records the launcher's Windows layer uses, declared here from their
// documented signatures and x64 layouts (pinned by static_assert), and the UTF-8 / UTF-16
// conversions at the layer's edge. Included by *_win32.cpp files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qm::win32 {

using Dword = unsigned long;
using Handle = void*;

struct SecurityAttributes {
  Dword nLength;
  void* lpSecurityDescriptor;
  int bInheritHandle;
};
struct StartupInfoW {
  Dword cb;
  wchar_t* lpReserved;
  wchar_t* lpDesktop;
  wchar_t* lpTitle;
  Dword dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
  uint16_t wShowWindow, cbReserved2;
  unsigned char* lpReserved2;
  Handle hStdInput, hStdOutput, hStdError;
};
struct ProcessInformation {
  Handle hProcess, hThread;
  Dword dwProcessId, dwThreadId;
};
struct JobBasicLimits {
  int64_t perProcessUserTimeLimit, perJobUserTimeLimit;
  Dword limitFlags;
  size_t minimumWorkingSetSize, maximumWorkingSetSize;
  Dword activeProcessLimit;
  uintptr_t affinity;
  Dword priorityClass, schedulingClass;
};
struct JobExtendedLimits {
  JobBasicLimits basic;
  uint64_t ioCounters[6];
  size_t processMemoryLimit, jobMemoryLimit, peakProcessMemoryUsed, peakJobMemoryUsed;
};
static_assert(sizeof(SecurityAttributes) == 24);
static_assert(sizeof(StartupInfoW) == 104 && offsetof(StartupInfoW, hStdInput) == 80);
static_assert(sizeof(ProcessInformation) == 24);
static_assert(sizeof(JobBasicLimits) == 64 && sizeof(JobExtendedLimits) == 144);

inline const Handle kInvalidHandle = reinterpret_cast<Handle>(intptr_t(-1));
constexpr Dword kGenericRead = 0x80000000, kGenericWrite = 0x40000000;
constexpr Dword kShareRead = 1, kShareWrite = 2, kShareDelete = 4;
constexpr Dword kCreateAlways = 2, kOpenExisting = 3;
constexpr Dword kAttributeReadOnly = 0x1, kAttributeDirectory = 0x10, kAttributeNormal = 0x80;
constexpr Dword kAttributeReparsePoint = 0x400, kInvalidAttributes = 0xFFFFFFFF;
constexpr Dword kMoveReplaceExisting = 0x1, kMoveWriteThrough = 0x8;
constexpr Dword kCreateNoWindow = 0x08000000, kBelowNormalPriority = 0x00004000;
constexpr Dword kStartfUseStdHandles = 0x100;
constexpr Dword kWaitObject0 = 0, kInfinite = 0xFFFFFFFF;
constexpr Dword kJobKillOnClose = 0x2000;
constexpr Dword kStdOutputHandle = Dword(-11), kStdErrorHandle = Dword(-12), kHandleFlagInherit = 1;
constexpr int kJobExtendedLimitInformation = 9;
constexpr Dword kErrorFileNotFound = 2, kErrorPathNotFound = 3, kErrorAccessDenied = 5, kErrorBadNetPath = 53,
                kErrorNetNameDeleted = 64, kErrorInvalidName = 123, kErrorAlreadyExists = 183, kErrorDirectory = 267;
constexpr Dword kMoveCopyAllowed = 0x2, kWaitFailed = 0xFFFFFFFF;
constexpr unsigned kCodePageUtf8 = 65001;
constexpr Dword kCreateUnicodeEnvironment = 0x400;

extern "C" {
__declspec(dllimport) int __stdcall CreateProcessW(const wchar_t* application, wchar_t* commandLine,
                                                   SecurityAttributes* process, SecurityAttributes* thread,
                                                   int inheritHandles, Dword flags, void* environment,
                                                   const wchar_t* folder, StartupInfoW* startup,
                                                   ProcessInformation* information);
__declspec(dllimport) Dword __stdcall WaitForSingleObject(Handle handle, Dword milliseconds);
__declspec(dllimport) int __stdcall GetExitCodeProcess(Handle process, Dword* code);
__declspec(dllimport) int __stdcall TerminateProcess(Handle process, unsigned exitCode);
__declspec(dllimport) int __stdcall CloseHandle(Handle handle);
__declspec(dllimport) Dword __stdcall GetLastError();
__declspec(dllimport) Handle
    __stdcall CreateFileW(const wchar_t* name, Dword access, Dword share, SecurityAttributes* security,
                          Dword disposition, Dword flags, Handle templateFile);
__declspec(dllimport) int __stdcall ReadFile(Handle file, void* buffer, Dword size, Dword* read, void* overlapped);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* buffer, Dword size, Dword* written,
                                              void* overlapped);
__declspec(dllimport) Dword __stdcall GetFileAttributesW(const wchar_t* name);
__declspec(dllimport) int __stdcall SetFileAttributesW(const wchar_t* name, Dword attributes);
__declspec(dllimport) int __stdcall MoveFileExW(const wchar_t* from, const wchar_t* to, Dword flags);
__declspec(dllimport) int __stdcall DeleteFileW(const wchar_t* name);
__declspec(dllimport) int __stdcall CopyFileW(const wchar_t* from, const wchar_t* to, int failIfExists);
__declspec(dllimport) int __stdcall RemoveDirectoryW(const wchar_t* name);
__declspec(dllimport) int __stdcall CreateDirectoryW(const wchar_t* name, SecurityAttributes* security);
__declspec(dllimport) void __stdcall SetLastError(Dword code);
__declspec(dllimport) int __stdcall SetEnvironmentVariableA(const char* name, const char* value);
__declspec(dllimport) Dword __stdcall GetEnvironmentVariableW(const wchar_t* name, wchar_t* buffer, Dword size);
__declspec(dllimport) wchar_t* __stdcall GetEnvironmentStringsW();
__declspec(dllimport) int __stdcall FreeEnvironmentStringsW(wchar_t* block);
__declspec(dllimport) Handle __stdcall CreateJobObjectW(SecurityAttributes* security, const wchar_t* name);
__declspec(dllimport) int __stdcall SetInformationJobObject(Handle job, int informationClass, void* information,
                                                            Dword size);
__declspec(dllimport) int __stdcall AssignProcessToJobObject(Handle job, Handle process);
__declspec(dllimport) Dword __stdcall SearchPathW(const wchar_t* path, const wchar_t* file, const wchar_t* extension,
                                                  Dword size, wchar_t* buffer, wchar_t** filePart);
__declspec(dllimport) Dword __stdcall GetCurrentProcessId();
__declspec(dllimport) Handle __stdcall LoadLibraryW(const wchar_t* name);
__declspec(dllimport) Handle __stdcall GetStdHandle(Dword which);
__declspec(dllimport) Dword __stdcall GetTempPathW(Dword size, wchar_t* buffer);
__declspec(dllimport) int __stdcall SetHandleInformation(Handle handle, Dword mask, Dword flags);
__declspec(dllimport) Dword __stdcall FormatMessageW(Dword flags, const void* source, Dword messageId, Dword languageId,
                                                     wchar_t* buffer, Dword size, void* arguments);
__declspec(dllimport) int __stdcall MultiByteToWideChar(unsigned codePage, Dword flags, const char* text, int size,
                                                        wchar_t* wide, int wideSize);
__declspec(dllimport) int __stdcall WideCharToMultiByte(unsigned codePage, Dword flags, const wchar_t* wide,
                                                        int wideSize, char* text, int size, const char* defaultChar,
                                                        int* usedDefault);
}

// UTF-16 from UTF-8, and back.
inline std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(kCodePageUtf8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(kCodePageUtf8, 0, text.data(), int(text.size()), wide.data(), size);
  return wide;
}
inline std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(kCodePageUtf8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(kCodePageUtf8, 0, wide.data(), int(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

// A path's UTF-8 text, for messages and command lines.
inline std::string PathText(const std::filesystem::path& path) { return Utf8(path.wstring()); }

// "error N: the system's text" for a Windows error code, as the launcher's messages show it. The
// text is asked for in UTF-16, so it reads right whatever the system's code page.
inline std::string ErrorText(Dword code) {
  constexpr Dword kFromSystem = 0x1000, kIgnoreInserts = 0x200;
  wchar_t text[512] = {};
  FormatMessageW(kFromSystem | kIgnoreInserts, nullptr, code, 0, text, 512, nullptr);
  std::string message = Utf8(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

// The error kinds that mean "there is nothing at this path".
inline bool IsNotFound(Dword code) {
  return code == kErrorFileNotFound || code == kErrorPathNotFound || code == kErrorBadNetPath ||
         code == kErrorNetNameDeleted || code == kErrorInvalidName || code == kErrorDirectory;
}

}  // namespace qm::win32
