// Log collection's desktop on Windows: the shell's Desktop known folder, the user's temporary
// folder, and Explorer with "/select,".
#include <cstdint>

#include "platform/desktop.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/win32_api.h"

namespace qm {

using namespace win32;

namespace {

struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
constexpr Guid kFolderDesktop = {0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
constexpr Dword kApartmentThreaded = 0x2, kDisableOle1Dde = 0x4;
constexpr int kShowNormal = 1;

extern "C" {
__declspec(dllimport) long __stdcall SHGetKnownFolderPath(const Guid& id, Dword flags, Handle token, wchar_t** path);
__declspec(dllimport) void __stdcall CoTaskMemFree(void* memory);
__declspec(dllimport) long __stdcall CoInitializeEx(void* reserved, Dword flags);
__declspec(dllimport) void __stdcall CoUninitialize();
__declspec(dllimport) void* __stdcall ShellExecuteW(void* window, const wchar_t* verb, const wchar_t* file,
                                                    const wchar_t* parameters, const wchar_t* folder, int show);
}

}  // namespace

bool DesktopFolder(std::filesystem::path& folder) {
  wchar_t* path = nullptr;
  const long result = SHGetKnownFolderPath(kFolderDesktop, 0, nullptr, &path);
  if (result == 0 && path) folder = path;
  CoTaskMemFree(path);
  return result == 0;
}

std::string HomeFolderText() {
  std::string home = GetEnvVar("USERPROFILE").value_or("");
  while (home.size() > 3 && (home.back() == '\\' || home.back() == '/')) home.pop_back();
  return home.size() > 3 ? home : std::string();
}

std::filesystem::path FolderWithoutDesktop() { return {}; }

bool ZipLibraryAvailable() { return false; }

bool ZipFolderContents(const std::filesystem::path&, const std::filesystem::path&, std::string& error) {
  error = "no ZIP library on Windows";
  return false;
}

std::filesystem::path SevenZipPath(const std::filesystem::path& installRoot) {
  return installRoot / L"external" / L"7zip" / L"7z.exe";
}

std::filesystem::path StagingBase() {
  wchar_t temp[260] = {};
  const Dword size = GetTempPathW(260, temp);
  if (size == 0 || size > 260) return {};
  return std::filesystem::path(temp);
}

bool LogStagingFolder(const std::filesystem::path& base, std::filesystem::path& folder, std::string& error) {
  if (base.empty()) {
    error = "no temporary folder";
    return false;
  }
  folder = base / L"Quillmarch-logs";
  uint64_t removed = 0;
  RemoveTree(folder, removed);
  return CreateFolders(folder, error);
}

bool RemoveStagingAfterUse() { return false; }

void ShowInFileManager(const std::filesystem::path& file) {
  const long com = CoInitializeEx(nullptr, kApartmentThreaded | kDisableOle1Dde);
  const std::wstring parameters = L"/select,\"" + file.wstring() + L"\"";
  ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, kShowNormal);
  if (com >= 0) CoUninitialize();
}

}  // namespace qm
