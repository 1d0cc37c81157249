// Log collection's desktop on Linux: XDG user folders, a private staging folder under the cache
// folder, and the file manager through its D-Bus service or xdg-open.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/desktop.h"
#include "platform/detached_posix.h"
#include "platform/error_text_posix.h"
#include "platform/process.h"
#include "platform/user_folders_posix.h"

namespace qm {

namespace {

// XDG_DESKTOP_DIR="$HOME/Desktop" (or an absolute path) from user-dirs.dirs.
std::filesystem::path XdgDesktop(const std::filesystem::path& home) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the environment is read on the UI thread only
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path file =
      (config && *config == '/' ? std::filesystem::path(config) : home / ".config") / "user-dirs.dirs";
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    const size_t end = line.find('"', kKey.size());
    std::string value = line.substr(kKey.size(), end == std::string::npos ? std::string::npos : end - kKey.size());
    if (value.compare(0, 5, "$HOME") == 0) return home.string() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return {};
}

}  // namespace

bool DesktopFolder(std::filesystem::path& folder) {
  const std::filesystem::path home = UserHomeFolder();
  if (home.empty()) return false;
  folder = XdgDesktop(home);
  if (folder.empty()) folder = home / "Desktop";
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec);
}

std::string HomeFolderText() {
  std::string home = UserHomeFolder().string();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home == "/" ? std::string() : home;
}

std::filesystem::path FolderWithoutDesktop() {
  const std::filesystem::path home = UserHomeFolder();
  std::error_code ec;
  return !home.empty() && std::filesystem::is_directory(home, ec) ? home : std::filesystem::path();
}

std::filesystem::path SevenZipPath(const std::filesystem::path& installRoot) {
  std::filesystem::path own = installRoot / "external" / "7zip" / "7z";
  std::error_code ec;
  if (std::filesystem::exists(own, ec)) return own;
  for (const char* name : {"7zz", "7z", "7za"})
    if (std::filesystem::path found = FindOnSearchPath(name); !found.empty()) return found;
  return own;
}

std::filesystem::path StagingBase() {
  if (const std::filesystem::path cache = UserCacheFolder(); !cache.empty()) return cache / "quillmarch";
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the environment is read on the UI thread only
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp == '/' ? tmp : "/tmp";
}

bool LogStagingFolder(const std::filesystem::path& base, std::filesystem::path& folder, std::string& error) {
  std::error_code ec;
  if (base.empty()) {
    error = "no folder for it";
    return false;
  }
  std::filesystem::create_directories(base, ec);
  // mkdtemp picks a name nobody made first and makes the folder mode 0700.
  std::string pattern = (base / "quillmarch-logs-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    error = ErrorText(errno);
    return false;
  }
  folder = pattern;
  return true;
}

bool RemoveStagingAfterUse() { return true; }

void ShowInFileManager(const std::filesystem::path& file) {
  // One detached shell asks the desktop's file manager to show the file selected and, when no
  // such service answers, opens the folder with xdg-open. The paths travel as arguments.
  std::string uri = "file://";
  for (unsigned char c : file.string()) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      uri += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    }
  }
  const char* script =
      "dbus-send --session --print-reply --reply-timeout=3000 --dest=org.freedesktop.FileManager1 "
      "/org/freedesktop/FileManager1 org.freedesktop.FileManager1.ShowItems \"array:string:$1\" string: "
      ">/dev/null 2>&1 || exec xdg-open \"$2\"";
  std::vector<std::string> args = {"/bin/sh", "-c", script, "sh", uri, file.parent_path().string()};
  StartDetached(std::move(args), "", nullptr);
}

}  // namespace qm
