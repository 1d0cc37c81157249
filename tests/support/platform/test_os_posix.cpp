// POSIX implementation of the tests' own OS operations.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/test_os.h"

namespace qm::test {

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
  if (::read(pipeFds[0], &reported, sizeof reported) != ssize_t(sizeof reported)) reported = 0;
  ::close(pipeFds[0]);
  return child;
}

bool InterruptProcessGroup(long long leader) {
  ::kill(-pid_t(leader), SIGINT);
  ::kill(-pid_t(leader), SIGHUP);
  int status = 0;
  return ::waitpid(pid_t(leader), &status, 0) == pid_t(leader) && WIFSIGNALED(status);
}

void KillProcess(long long id) { ::kill(pid_t(id), SIGKILL); }

int OpenInheritableDescriptor() { return ::open("/dev/null", O_RDONLY); }

void CloseDescriptor(int descriptor) { ::close(descriptor); }

bool RunningAsRoot() { return ::geteuid() == 0; }

}  // namespace qm::test
