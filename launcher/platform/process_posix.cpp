// POSIX implementation of child processes: fork and exec, with the exec error carried back to the
// parent through a close-on-exec pipe so that a missing program is reported as "error 2".
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "platform/detached_posix.h"
#include "platform/process.h"

extern char** environ;

namespace qm {

std::string ExecutableName(std::string_view base) { return std::string(base); }

bool StartProcess(const ProcessSpec& spec, ProcessHandle& process, int& errorCode) {
  errorCode = 0;
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<std::string> args;
  args.push_back(spec.program.string());
  args.insert(args.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string dir = spec.workingFolder.string();
  std::vector<std::string> entries = spec.environment ? *spec.environment : std::vector<std::string>();
  std::vector<char*> envp;
  envp.reserve(entries.size() + 1);
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  char** env = spec.environment ? envp.data() : environ;
  const pid_t parent = ::getpid();
  // The log is opened here, created empty. A log that cannot be opened is not an error: the child
  // then writes nowhere.
  int logFd = -1;
  if (!spec.logFile.empty()) logFd = ::open(spec.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  struct LogCloser {
    int fd;
    ~LogCloser() {
      if (fd >= 0) ::close(fd);
    }
  } logCloser{logFd};

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    errorCode = errno;
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    errorCode = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  if (pid == 0) {
    auto fail = [&](int code) {
      (void)!::write(pipeFds[1], &code, sizeof code);
      ::_exit(127);
    };
    if (spec.endWithParent) {
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
      if (::getppid() != parent) ::_exit(127);  // the parent is already gone
    }
    if (spec.ownSession && ::setsid() < 0) fail(errno);
    // The null device serves as standard input and, when the log could not be created, as the
    // output that the child writes into without failing.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0) fail(errno);
    if (!spec.logFile.empty()) {
      const int out = logFd >= 0 ? logFd : null;
      if (::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) fail(errno);
    }
    if (null > 2) ::close(null);
    // The child gets standard input, output and error only: any descriptor the launcher (or a
    // library in it) opened without close-on-exec is closed at exec. The error pipe stays open
    // until then.
    (void)::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) fail(errno);
    if (spec.belowNormalPriority) (void)::setpriority(PRIO_PROCESS, 0, 10);
    // The launcher may ignore SIGPIPE; the child starts with default dispositions.
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), env);
    fail(errno);
  }
  ::close(pipeFds[1]);
  int childError = 0;
  ssize_t got;
  do got = ::read(pipeFds[0], &childError, sizeof childError);
  while (got < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  if (got == sizeof childError) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    errorCode = childError;
    return false;
  }
  process.id = pid;
  return true;
}

namespace {

// Children let go of while still running, collected once they have ended. The UI thread and the
// log collection worker both test processes, so the list has a lock.
std::mutex releasedLock;
std::vector<pid_t>& Released() {
  static std::vector<pid_t> pids;
  return pids;
}

void CollectReleased() {
  std::lock_guard<std::mutex> guard(releasedLock);
  std::erase_if(Released(), [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

}  // namespace

void ReleaseProcess(ProcessHandle& process) {
  CollectReleased();
  if (process.id != 0) {
    std::lock_guard<std::mutex> guard(releasedLock);
    Released().push_back(pid_t(process.id));
  }
  process = {};
}

bool ProcessEnded(ProcessHandle& process, int& exitCode) {
  CollectReleased();
  if (process.id == 0) {
    exitCode = 0;
    return true;
  }
  int status = 0;
  const pid_t got = ::waitpid(pid_t(process.id), &status, WNOHANG);
  if (got == 0) return false;
  if (got < 0) {
    exitCode = 0;  // the code cannot be read
  } else if (WIFEXITED(status)) {
    exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exitCode = 128 + WTERMSIG(status);
  } else {
    return false;  // stopped or continued: still running
  }
  process.id = 0;
  return true;
}

std::filesystem::path BundledPythonPath(const std::filesystem::path& installRoot) {
  return installRoot / "python" / "bin" / "python3";
}

std::string_view SystemPythonName() { return "python3"; }

int WaitForProcess(ProcessHandle& process) {
  int code = 0;
  if (process.id == 0) return 0;
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid_t(process.id), &status, 0)) < 0 && errno == EINTR) {
  }
  if (got < 0)
    code = 1;  // the code cannot be read
  else if (WIFEXITED(status))
    code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    code = 128 + WTERMSIG(status);
  process.id = 0;
  return code;
}

void EndProcess(ProcessHandle& process) {
  if (process.id == 0) return;
  ::kill(pid_t(process.id), SIGKILL);
  while (::waitpid(pid_t(process.id), nullptr, 0) < 0 && errno == EINTR) {
  }
  process = {};
}

void StartDetached(std::vector<std::string> args, const std::string& folder,
                   const std::vector<std::string>* environment) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries = environment ? *environment : std::vector<std::string>();
  std::vector<char*> envp;
  envp.reserve(entries.size() + 1);
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  char** env = environment ? envp.data() : environ;
  const pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    (void)::close_range(3, ~0u, 0);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), env);
    ::_exit(127);
  }
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool ProgramRunning(const std::filesystem::path& program) {
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(program, ec);  // as /proc gives it
  if (ec) return false;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    if (std::filesystem::read_symlink(it->path() / "exe", linkError) == resolved) return true;
  }
  return false;
}

std::filesystem::path FindOnSearchPath(std::string_view program) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the environment is read on the UI thread only
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) dir = ".";
    const std::filesystem::path candidate = std::filesystem::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) {
      // Children run from other folders (the install root), so a hit is made absolute here.
      std::error_code ec;
      const std::filesystem::path absolute = std::filesystem::absolute(candidate, ec);
      return ec ? candidate : absolute;
    }
  }
  return {};
}

}  // namespace qm
