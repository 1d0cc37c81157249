// The Linux installer: kept in a folder made for this run, mode 0700, under the user's cache folder
// (never a fixed name in a shared /tmp that another user could create first, or that may be
// mounted noexec), which replaces the folders of earlier updates; made executable and started
// detached with the switches as arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/error_text_posix.h"
#include "platform/installer.h"
#include "platform/process.h"
#include "platform/user_folders_posix.h"

namespace qm {

std::string_view InstallerSuffix() { return ".run"; }

bool InstallerFolder(std::filesystem::path& folder, std::string& error) {
  // Never a shared folder: without a cache or home folder there is no place for the installer.
  const std::filesystem::path cache = UserCacheFolder();
  if (cache.empty()) {
    error = "no home folder";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(cache / "quillmarch", ec);
  // Earlier updates' folders are done with: their installers ran (or were given up).
  for (std::filesystem::directory_iterator it(cache / "quillmarch", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("update-", 0) == 0) {
      std::error_code removeError;
      std::filesystem::remove_all(it->path(), removeError);
    }
  std::string pattern = (cache / "quillmarch" / "update-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {  // mkdtemp makes it 0700
    error = ErrorText(errno);
    return false;
  }
  folder = pattern;
  return true;
}

bool StartInstaller(const std::filesystem::path& installer, const std::filesystem::path& installFolder,
                    int& errorCode) {
  ::chmod(installer.c_str(), 0700);
  std::string folder = installFolder.string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  ProcessSpec spec;
  spec.program = installer;
  spec.arguments = {"/SILENT",       "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS", "/MERGETASKS=!buildtools",
                    "/DIR=" + folder};
  spec.ownSession = true;
  ProcessHandle process;
  if (!StartProcess(spec, process, errorCode)) return false;
  ReleaseProcess(process);
  return true;
}

}  // namespace qm
