// Log collection's desktop on Linux: XDG user folders, a private staging folder under the cache
// folder, and the file manager through its D-Bus service or xdg-open.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
  // xdg-user-dirs names the home folder itself when the user has no Desktop.
  if (std::filesystem::equivalent(folder, home, ec)) return false;
  return std::filesystem::is_directory(folder, ec);
}

std::string HomeFolderText() {
  std::string home = UserHomeFolder().string();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home == "/" ? std::string() : home;
}

bool ZipLibraryAvailable() { return true; }

bool ZipFolderContents(const std::filesystem::path& folder, const std::filesystem::path& archivePath,
                       std::string& error) {
  struct archive* zip = archive_write_new();
  if (!zip) {
    error = "out of memory";
    return false;
  }
  bool ok = archive_write_set_format_zip(zip) == ARCHIVE_OK &&
            archive_write_open_filename(zip, archivePath.c_str()) == ARCHIVE_OK;
  std::error_code ec;
  std::vector<std::filesystem::path> paths;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; ok && !ec && it != end; it.increment(ec))
    paths.push_back(it->path());
  std::sort(paths.begin(), paths.end());
  std::vector<char> buffer(1 << 16);
  for (const std::filesystem::path& path : paths) {
    if (!ok) break;
    std::error_code typeError;
    const bool isFolder = std::filesystem::is_directory(path, typeError);
    struct archive_entry* entry = archive_entry_new();
    const std::string name = path.lexically_relative(folder).generic_string() + (isFolder ? "/" : "");
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, isFolder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, isFolder ? 0755 : 0644);
    archive_entry_set_mtime(entry, std::time(nullptr), 0);
    std::ifstream in;
    if (!isFolder) {
      archive_entry_set_size(entry, la_int64_t(std::filesystem::file_size(path, typeError)));
      in.open(path, std::ios::binary);
      ok = !typeError && bool(in);
    }
    ok = ok && archive_write_header(zip, entry) == ARCHIVE_OK;
    while (ok && !isFolder && in) {
      in.read(buffer.data(), std::streamsize(buffer.size()));
      const auto got = in.gcount();
      if (got > 0) ok = archive_write_data(zip, buffer.data(), size_t(got)) == got;
    }
    archive_entry_free(entry);
  }
  if (ok && ec) ok = false;
  if (!ok) error = archive_error_string(zip) ? archive_error_string(zip) : "a file could not be read";
  if (archive_write_close(zip) != ARCHIVE_OK && ok) {
    ok = false;
    error = archive_error_string(zip) ? archive_error_string(zip) : "the archive could not be written";
  }
  archive_write_free(zip);
  return ok;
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
