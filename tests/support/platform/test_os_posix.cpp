// POSIX implementation of the tests' own OS operations.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/test_os.h"

namespace qm::test {

// The child puts itself in a group whose id is its own process id, so a negative pid in
// InterruptProcessGroup reaches it and every process the body starts there. It never returns: it
// sleeps in pause until a signal ends it, so the leader is still there to be waited for.
long long ForkInOwnProcessGroup(const std::function<long long()>& body, long long& reported) {
  reported = 0;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return 0;
  const pid_t child = ::fork();
  if (child < 0) return 0;
  if (child == 0) {
    ::setpgid(0, 0);
    const long long value = body();
    (void)!::write(pipeFds[1], &value, sizeof value);
    for (;;) ::pause();
  }
  ::close(pipeFds[1]);
  // The parent's write end is closed first, so a child that dies before writing makes this read
  // return 0 bytes (reported stays 0) instead of blocking forever.
  if (::read(pipeFds[0], &reported, sizeof reported) != ssize_t(sizeof reported)) reported = 0;
  ::close(pipeFds[0]);
  return child;
}

// The negative id sends each signal to the whole group. The result is true only when waitpid reaps
// the leader (it must be this process's child) and the leader ended by a signal; one that catches
// SIGINT and exits normally gives false.
bool InterruptProcessGroup(long long leader) {
  ::kill(-pid_t(leader), SIGINT);
  ::kill(-pid_t(leader), SIGHUP);
  int status = 0;
  return ::waitpid(pid_t(leader), &status, 0) == pid_t(leader) && WIFSIGNALED(status);
}

void KillProcess(long long id) { ::kill(pid_t(id), SIGKILL); }

// Only the all-digit entries of /proc are processes. The exe link must equal `program` exactly as
// a path, so a relative or non-canonical path matches nothing; links that cannot be read give an
// empty path and are skipped.
long long ProcessOfProgram(const std::filesystem::path& program) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    if (std::filesystem::read_symlink(it->path() / "exe", linkError) == program) return std::stoll(name);
  }
  return 0;
}

// No O_CLOEXEC, so the descriptor stays open across exec.
int OpenInheritableDescriptor() { return ::open("/dev/null", O_RDONLY); }

void CloseDescriptor(int descriptor) { ::close(descriptor); }

bool RunningAsRoot() { return ::geteuid() == 0; }

namespace {

// The static flag makes the unshare and the private remount happen once per process; later mounts
// reuse that view. Marking the root recursively private is needed because, with shared
// propagation, the new tmpfs or bind mount would still reach the other mount views.
bool PrivateMountView(std::string& error) {
  static bool done = false;
  if (done) return true;
  // Mounts made from here on stay in this process; none reaches the machine's other processes.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    error = std::string("no mount view of its own: ") + std::strerror(errno);
    return false;
  }
  done = true;
  return true;
}

}  // namespace

bool MountSmallDisk(const std::filesystem::path& folder, size_t bytes, std::string& error) {
  if (!PrivateMountView(error)) return false;
  // For bytes = 65536 the options are "size=65536,mode=0777"; the mode lets any user write to the
  // new root folder.
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    error = std::string("tmpfs: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool MountReadOnly(const std::filesystem::path& folder, std::string& error) {
  if (!PrivateMountView(error)) return false;
  // Read-only takes two calls: a bind of the folder onto itself, then a remount of that bind with
  // MS_RDONLY, since the read-only flag is ignored on the first bind.
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
      ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    error = std::string("read-only bind: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// MNT_DETACH detaches the mount even while files there are still open.
void Unmount(const std::filesystem::path& folder) { ::umount2(folder.c_str(), MNT_DETACH); }

// O_TRUNC empties an earlier filler first. Whole blocks are written until a write fails, then
// single bytes until not even one fits, so the file system ends completely full.
void FillDisk(const std::filesystem::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, "f", 1) > 0) {
  }
  ::close(fd);
}

int ConnectToLoopback(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // Each send leaves at once, as a peer program's lines do (no small segment held back).
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
  }
  if (s >= 0) ::close(s);
  return -1;
}

bool SendText(int descriptor, const std::string& text) {
  // MSG_NOSIGNAL turns a write to a closed peer into a false result instead of SIGPIPE; a partial
  // send also counts as failure.
  return ::send(descriptor, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

std::string ReceiveText(int descriptor, double seconds) {
  std::string text;
  // The first wait is the full timeout (seconds = 2.0 gives 2000 ms); after the first data each
  // further wait is 100 ms. A timeout, an error or a closed peer (recv 0) returns what arrived so
  // far.
  int wait = int(seconds * 1000);
  for (;;) {
    pollfd entry{descriptor, POLLIN, 0};
    if (::poll(&entry, 1, wait) <= 0) return text;
    char buffer[4096];
    const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
    if (got <= 0) return text;
    text.append(buffer, size_t(got));
    wait = 100;  // the rest of what was sent together
  }
}

bool PeerClosed(int descriptor, double seconds) {
  // The deadline is fixed once, so data that keeps arriving does not extend it. A recv error
  // counts as closed, like end of stream.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{descriptor, POLLIN, 0};
    // The left <= 0 check must come first: a negative timeout would make poll wait forever.
    if (left.count() <= 0 || ::poll(&entry, 1, int(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
    if (got <= 0) return true;
  }
}

std::string ReceiveLine(int descriptor, double seconds) {
  std::string line;
  // The timeout applies to each byte, not to the whole line. Reading one byte at a time leaves
  // anything after the line feed unread for the next call.
  const int wait = int(seconds * 1000);
  for (char c = 0;;) {
    pollfd entry{descriptor, POLLIN, 0};
    if (::poll(&entry, 1, wait) <= 0 || ::recv(descriptor, &c, 1, 0) != 1 || c == '\n') return line;
    line += c;
  }
}

bool TruncateFile(std::FILE* file) { return ::ftruncate(::fileno(file), 0) == 0; }

long long BytesWaiting(long long socket) {
  int waiting = 0;
  // FIONREAD gives the count of unread bytes in the socket's receive queue.
  return ::ioctl(int(socket), FIONREAD, &waiting) == 0 ? waiting : -1;
}

bool ClosedOnExec(long long descriptor) {
  const int flags = ::fcntl(int(descriptor), F_GETFD);
  // A failed fcntl (an invalid descriptor) gives false.
  return flags >= 0 && (flags & FD_CLOEXEC);
}

std::filesystem::path InstallStandInSteam(const std::filesystem::path& steamFolder,
                                          const std::filesystem::path& standIn) {
  namespace fs = std::filesystem;
  fs::create_directories(steamFolder / "ubuntu12_32");
  const fs::path client = steamFolder / "ubuntu12_32" / "steam";
  fs::copy_file(standIn, client, fs::copy_options::overwrite_existing);
  const fs::path script = steamFolder / "steam.sh";
  // The script runs the client relative to its own folder and passes its arguments on.
  std::ofstream(script) << "#!/bin/sh\nexec \"$(dirname \"$0\")/ubuntu12_32/steam\" \"$@\"\n";
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  return client;
}

std::filesystem::path InstallPackagedStandInSteam(const std::filesystem::path& home, const std::filesystem::path& bin,
                                                  const std::filesystem::path& standIn,
                                                  const std::filesystem::path& standIns, SteamPackage package) {
  namespace fs = std::filesystem;
  const bool flatpak = package == SteamPackage::Flatpak;
  const fs::path steam = flatpak ? home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam"
                                 : home / "snap" / "steam" / "common" / ".local" / "share" / "Steam";
  InstallStandInSteam(steam, standIn);
  fs::create_directories(bin);
  const char* command = flatpak ? "flatpak" : "snap";
  fs::copy_file(standIns / command, bin / command, fs::copy_options::overwrite_existing);
  // What the sandbox runs a shortcut with.
  if (flatpak) fs::copy_file(standIns / "flatpak-spawn", bin / "flatpak-spawn", fs::copy_options::overwrite_existing);
  return steam;
}

namespace {
// Holds HOME from before the first registration. No value means nothing is registered; an empty
// string means HOME was unset. Repeated registrations keep the first value, so unregistering
// restores it.
std::optional<std::string> savedHome;
}

void RegisterSteamFolder(const std::filesystem::path& home, const std::filesystem::path& steamFolder) {
  if (!savedHome) {
    const char* current = std::getenv("HOME");
    savedHome = current ? current : "";
  }
  ::setenv("HOME", home.c_str(), 1);
  std::error_code ec;
  // The old file is removed first, so an empty steamFolder leaves no registry file.
  std::filesystem::remove(home / ".steam" / "registry.vdf", ec);
  if (steamFolder.empty()) return;
  std::filesystem::create_directories(home / ".steam");
  std::ofstream(home / ".steam" / "registry.vdf")
      << "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{\n"
         "\t\t\t\t\"Steam\"\n\t\t\t\t{\n\t\t\t\t\t\"AutoLoginUser\"\t\t\"someone\"\n"
         "\t\t\t\t\t\"SteamPath\"\t\t\""
      << steamFolder.string() << "\"\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

void UnregisterSteamFolder() {
  if (!savedHome) return;
  if (savedHome->empty())
    ::unsetenv("HOME");
  else
    ::setenv("HOME", savedHome->c_str(), 1);
  savedHome.reset();
}

long long StartAsOtherUser(const std::filesystem::path& program) {
  const pid_t child = ::fork();
  // The parent returns the child's id, or 0 when fork failed.
  if (child != 0) return child < 0 ? 0 : child;
  // The group id is changed before the user id, because after the user id is dropped setgid is no
  // longer permitted. Failures end the child with 126, or 127 when exec fails; the caller only
  // sees the id.
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

}  // namespace qm::test
