// The Windows installer: saved in the user's temporary folder, started with its silent switches on
// one command line, not waited for.
#include "platform/installer.h"
#include "platform/win32_api.h"

namespace qm {

using namespace win32;

std::string_view InstallerSuffix() { return ".exe"; }

// GetTempPathW returns the folder with its trailing separator. A result of 260 or more is the size
// a larger buffer would need, so it is treated as a failure.
bool InstallerFolder(std::filesystem::path& folder, std::string& error) {
  wchar_t buffer[260];
  const Dword size = GetTempPathW(260, buffer);
  if (size == 0 || size >= 260) {
    error = ErrorText(GetLastError());
    return false;
  }
  folder = std::filesystem::path(std::wstring(buffer, size));
  return true;
}

bool StartInstaller(const std::filesystem::path& installer, const std::filesystem::path& installFolder,
                    int& errorCode) {
  // Both paths are quoted so that spaces in them survive. The tasks switch is quoted as well.
  std::wstring commandLine = L"\"" + installer.wstring() +
                             L"\" /SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS "
                             L"/MERGETASKS=\"!buildtools\" /DIR=\"" +
                             installFolder.wstring() + L"\"";
  StartupInfoW startup{};
  startup.cb = sizeof startup;
  ProcessInformation info{};
  // Handles are not inherited (0), so the installer holds nothing of the launcher's open.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info)) {
    errorCode = int(GetLastError());
    return false;
  }
  // Both handles are closed at once because nothing waits on the installer; closing them does not
  // end the process.
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return true;
}

}  // namespace qm
