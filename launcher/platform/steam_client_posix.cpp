// The Steam client on Linux: its folder from Steam's own registry file or the usual places, the
// process list from /proc, and starts through Valve's steam.sh (or Flatpak for the Flatpak client).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/detached_posix.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/steam_client.h"
#include "platform/user_folders_posix.h"

namespace qm {

namespace {

constexpr const char* kFlatpakApp = "com.valvesoftware.Steam";

// The value of "SteamPath" in Steam's text registry file: the quoted string after the quoted key.
std::string RegistrySteamPath(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t key = text.find("\"SteamPath\"");
  if (key == std::string::npos) return {};
  const size_t open = text.find('"', key + 11);
  if (open == std::string::npos) return {};
  std::string value;
  for (size_t i = open + 1; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;  // \\ and \" stand for themselves
    value += text[i];
  }
  return value;
}

bool IsFolder(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFlatpakFolder(const std::filesystem::path& folder) {
  return folder.string().find(std::string("/.var/app/") + kFlatpakApp + "/") != std::string::npos;
}

// One process of /proc: its name is steam (any case), it belongs to this user and it has not
// ended (a zombie still shows its name until its parent collects it).
bool IsOwnSteam(const char* pid, uid_t user) {
  const std::string base = std::string("/proc/") + pid;
  struct stat info;
  if (::stat(base.c_str(), &info) != 0 || info.st_uid != user) return false;
  char comm[64] = {};
  const int fd = ::open((base + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = ::read(fd, comm, sizeof comm - 1);
  ::close(fd);
  if (got <= 0) return false;
  std::string name(comm, size_t(got));
  while (!name.empty() && name.back() == '\n') name.pop_back();
  if (::strcasecmp(name.c_str(), "steam") != 0) return false;
  char stat[512] = {};
  const int sfd = ::open((base + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (sfd < 0) return false;
  const ssize_t read = ::read(sfd, stat, sizeof stat - 1);
  ::close(sfd);
  const char* close = read > 0 ? std::strrchr(stat, ')') : nullptr;  // the name may hold spaces
  return close && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X';
}

}  // namespace

SteamClientContext CaptureSteamClientContext() {
  SteamClientContext context;
  context.home = UserHomeFolder();
  context.flatpak = FindOnSearchPath("flatpak");
  context.environment = EnvironmentSnapshot();
  return context;
}

std::filesystem::path SteamPathFromRegistry(const SteamClientContext& context) {
  const std::filesystem::path& home = context.home;
  if (home.empty()) return {};
  const std::string registered = RegistrySteamPath(home / ".steam" / "registry.vdf");
  if (!registered.empty() && IsFolder(registered)) return registered;
  for (const std::filesystem::path& candidate : {home / ".steam" / "steam", home / ".local" / "share" / "Steam",
                                                 home / ".var" / "app" / kFlatpakApp / ".local" / "share" / "Steam"})
    if (IsFolder(candidate)) return candidate;
  return {};
}

std::filesystem::path SteamProgramPath(const std::filesystem::path& steamFolder) { return steamFolder / "steam.sh"; }

bool IsSteamRunning() {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  const uid_t user = ::getuid();
  bool found = false;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this stream is read by this call alone
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (IsOwnSteam(entry->d_name, user)) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

void RunSteamClient(const SteamClientContext& context, const std::filesystem::path& steamFolder, bool shutdown) {
  // The Flatpak client is started through Flatpak; its steam.sh would start a second, unsandboxed
  // client outside it.
  std::vector<std::string> args;
  if (IsFlatpakFolder(steamFolder)) {
    if (context.flatpak.empty()) return;
    args = {context.flatpak.string(), "run", kFlatpakApp};
  } else {
    args = {SteamProgramPath(steamFolder).string()};
  }
  if (shutdown) args.push_back("-shutdown");
  // The client belongs to no one here: it outlives the launcher. The shutdown request runs from
  // the launcher's folder, the client from its own.
  StartDetached(std::move(args), shutdown ? std::string() : steamFolder.string(), &context.environment);
}

}  // namespace qm

namespace qm {
const char* SteamIconFileName() { return "icon.png"; }
}  // namespace qm
