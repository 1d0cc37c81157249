// The Steam client on Linux: its folder from Steam's own registry file or the usual places (Valve's
// client, Flathub's and the Snap Store's), the process list from /proc, and starts through Valve's
// steam.sh, or through flatpak or snap for the packaged clients.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/detached_posix.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/steam_client.h"
#include "platform/user_folders_posix.h"

namespace qm {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFlatpakApp = "com.valvesoftware.Steam";

// Where each packaged client keeps its Steam folder: Flatpak maps ~/.var/app/<app> over the home
// folder inside its sandbox; the Snap keeps its data in the snap's common folder.
fs::path FlatpakSteamFolder(const fs::path& home) {
  return home / ".var" / "app" / kFlatpakApp / ".local" / "share" / "Steam";
}
fs::path SnapSteamFolder(const fs::path& home) {
  return home / "snap" / "steam" / "common" / ".local" / "share" / "Steam";
}

// The value of "SteamPath" in Steam's text registry file: the quoted string after the quoted key.
std::string RegistrySteamPath(const fs::path& file) {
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

bool IsFolder(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A whole small file from /proc (their sizes read as 0, so it is read to its end).
std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 20);)
    text.append(buffer, size_t(got));
  ::close(fd);
  return text;
}

// One process of /proc: its name is steam (any case), it belongs to this user and it has not
// ended (a zombie still shows its name until its parent collects it).
bool IsOwnSteam(const char* pid, uid_t user) {
  const std::string base = std::string("/proc/") + pid;
  struct stat info;
  if (::stat(base.c_str(), &info) != 0 || info.st_uid != user) return false;
  std::string name = ReadProcFile(base + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  if (::strcasecmp(name.c_str(), "steam") != 0) return false;
  const std::string stat = ReadProcFile(base + "/stat");
  const size_t close = stat.rfind(')');  // the name may hold spaces
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 1] == ' ' && stat[close + 2] != 'Z' &&
         stat[close + 2] != 'X';
}

// Which client a running Steam process belongs to: Flatpak gives the programs of its sandbox
// FLATPAK_ID, snapd gives a snap's programs SNAP_NAME.
SteamPackaging ProcessPackaging(const char* pid) {
  const std::string environment = ReadProcFile(std::string("/proc/") + pid + "/environ");
  for (size_t at = 0; at < environment.size();) {
    size_t end = environment.find('\0', at);
    if (end == std::string::npos) end = environment.size();
    const std::string_view entry(environment.data() + at, end - at);
    if (entry == std::string("FLATPAK_ID=") + kFlatpakApp) return SteamPackaging::Flatpak;
    if (entry == "SNAP_NAME=steam") return SteamPackaging::Snap;
    at = end + 1;
  }
  return SteamPackaging::Native;
}

// This user's running clients, one entry per Steam process.
std::vector<SteamPackaging> RunningClients() {
  std::vector<SteamPackaging> running;
  DIR* proc = ::opendir("/proc");
  if (!proc) return running;
  const uid_t user = ::getuid();
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this stream is read by this call alone
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (IsOwnSteam(entry->d_name, user)) running.push_back(ProcessPackaging(entry->d_name));
  }
  ::closedir(proc);
  return running;
}

// When the client of this folder last ran: its bootstrapper logs every start, and it saves its
// configuration as it runs and at exit. 0 when it shows no sign of use.
long long LastUsed(const fs::path& folder) {
  long long newest = 0;
  for (const char* file : {"logs/bootstrap_log.txt", "config/config.vdf", "config/loginusers.vdf"}) {
    struct stat info;
    if (::stat((folder / file).c_str(), &info) == 0)
      newest = std::max(newest, (long long)(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec);
  }
  return newest;
}

// What `flatpak info --show-permissions` grants on the session bus: the whole bus ("session-bus"
// among the [Context] sockets), or the name under "[Session Bus Policy]" with "talk" or "own"
// (which includes talking).
bool GrantsSessionBusName(const std::string& permissions, std::string_view name) {
  std::string_view group;
  size_t at = 0;
  while (at < permissions.size()) {
    size_t end = permissions.find('\n', at);
    if (end == std::string::npos) end = permissions.size();
    std::string_view line(permissions.data() + at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    at = end + 1;
    if (!line.empty() && line.front() == '[') {
      group = line;
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
    if (group == "[Context]" && key == "sockets" &&
        (";" + std::string(value) + ";").find(";session-bus;") != std::string::npos)
      return true;
    if (group == "[Session Bus Policy]" && key == name && (value == "talk" || value == "own")) return true;
  }
  return false;
}

}  // namespace

SteamClientContext CaptureSteamClientContext() {
  SteamClientContext context;
  context.home = UserHomeFolder();
  context.flatpak = FindOnSearchPath("flatpak");
  context.snap = FindOnSearchPath("snap");
  context.environment = StartEnvironment();
  return context;
}

SteamPackaging SteamPackagingOf(const fs::path& steamFolder) {
  const std::string text = steamFolder.string();
  if (text.find(std::string("/.var/app/") + kFlatpakApp + "/") != std::string::npos) return SteamPackaging::Flatpak;
  if (text.find("/snap/steam/") != std::string::npos) return SteamPackaging::Snap;
  return SteamPackaging::Native;
}

fs::path SteamPathFromRegistry(const SteamClientContext& context) {
  const fs::path& home = context.home;
  if (home.empty()) return {};
  std::vector<fs::path> installed;
  const std::string registered = RegistrySteamPath(home / ".steam" / "registry.vdf");
  if (!registered.empty() && IsFolder(registered)) {
    installed.emplace_back(registered);
  } else {
    for (const fs::path& candidate : {home / ".steam" / "steam", home / ".local" / "share" / "Steam"}) {
      if (IsFolder(candidate)) {
        installed.push_back(candidate);
        break;
      }
    }
  }
  // A packaged client counts where its package manager is there to start it: data left behind by
  // an uninstalled client is no client.
  if (!context.flatpak.empty() && IsFolder(FlatpakSteamFolder(home))) installed.push_back(FlatpakSteamFolder(home));
  if (!context.snap.empty() && IsFolder(SnapSteamFolder(home))) installed.push_back(SnapSteamFolder(home));
  if (installed.size() <= 1) return installed.empty() ? fs::path() : installed.front();

  const std::vector<SteamPackaging> running = RunningClients();
  for (const fs::path& folder : installed)
    if (std::find(running.begin(), running.end(), SteamPackagingOf(folder)) != running.end()) return folder;
  return *std::max_element(installed.begin(), installed.end(),
                           [](const fs::path& a, const fs::path& b) { return LastUsed(a) < LastUsed(b); });
}

fs::path SteamProgramPath(const fs::path& steamFolder) { return steamFolder / "steam.sh"; }

bool IsSteamRunning() { return !RunningClients().empty(); }

bool IsSteamRunning(const fs::path& steamFolder) {
  const std::vector<SteamPackaging> running = RunningClients();
  return std::find(running.begin(), running.end(), SteamPackagingOf(steamFolder)) != running.end();
}

bool FlatpakSteamMayStartHostPrograms(const SteamClientContext& context) {
  if (context.flatpak.empty()) return false;
  // flatpak's answer goes through a private file: the process layer gives a child a file, not a pipe.
  std::string folder = "/tmp";
  for (const std::string& entry : context.environment)
    if (entry.size() > 8 && entry.compare(0, 8, "TMPDIR=/") == 0) folder = entry.substr(7);
  std::string name = folder + "/quillmarch-flatpak-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  ProcessSpec spec;
  spec.program = context.flatpak;
  spec.arguments = {"info", "--show-permissions", kFlatpakApp};
  spec.logFile = name;
  spec.environment = context.environment.empty() ? nullptr : &context.environment;
  ProcessHandle process;
  int error = 0;
  bool granted = false;
  if (StartProcess(spec, process, error)) {
    int code = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (!(ended = ProcessEnded(process, code)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ended) EndProcess(process);
    if (ended && code == 0) granted = GrantsSessionBusName(ReadProcFile(name), "org.freedesktop.Flatpak");
  }
  ::unlink(name.c_str());
  return granted;
}

void RunSteamClient(const SteamClientContext& context, const fs::path& steamFolder, bool shutdown) {
  // A packaged client is started through its package manager: the steam.sh inside it would start a
  // second client outside the sandbox.
  std::vector<std::string> args;
  switch (SteamPackagingOf(steamFolder)) {
    case SteamPackaging::Flatpak:
      if (context.flatpak.empty()) return;
      args = {context.flatpak.string(), "run", kFlatpakApp};
      break;
    case SteamPackaging::Snap:
      if (context.snap.empty()) return;
      args = {context.snap.string(), "run", "steam"};
      break;
    case SteamPackaging::Native:
      args = {SteamProgramPath(steamFolder).string()};
      break;
  }
  if (shutdown) args.push_back("-shutdown");
  // The client belongs to no one here: it outlives the launcher. The shutdown request runs from
  // the launcher's folder, the client from its own.
  StartDetached(std::move(args), shutdown ? std::string() : steamFolder.string(),
                context.environment.empty() ? nullptr : &context.environment);
}

}  // namespace qm

namespace qm {
const char* SteamIconFileName() { return "icon.png"; }
}  // namespace qm
