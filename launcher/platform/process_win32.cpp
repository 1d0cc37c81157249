// Windows implementation of child processes: CreateProcessW with a command line that
// CommandLineToArgvW turns back into the argument vector, the log as an inheritable handle, no
// standard input, and for headless play a job object that ends the game with the launcher.
#include <cwchar>

#include "platform/process.h"
#include "platform/win32_api.h"
#include "platform/windows_quoting.h"

namespace qm {

using namespace win32;

namespace {

// Headless play's job: never closed, so Windows ends the game when the launcher's process ends.
Handle headlessJob = nullptr;

void TieToLauncher(Handle process) {
  if (!headlessJob) {
    headlessJob = CreateJobObjectW(nullptr, nullptr);
    if (!headlessJob) return;
    JobExtendedLimits limits{};
    limits.basic.limitFlags = kJobKillOnClose;
    if (!SetInformationJobObject(headlessJob, kJobExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(headlessJob);
      headlessJob = nullptr;
      return;
    }
  }
  AssignProcessToJobObject(headlessJob, process);  // a failure is ignored: the game runs untied
}

}  // namespace

std::string ExecutableName(std::string_view base) { return std::string(base) + ".exe"; }

bool StartProcess(const ProcessSpec& spec, ProcessHandle& process, int& errorCode) {
  errorCode = 0;
  std::vector<std::string> args{PathText(spec.program)};
  args.insert(args.end(), spec.arguments.begin(), spec.arguments.end());
  std::wstring commandLine = Wide(WindowsCommandLine(args));

  // The log, created empty, shared so the launcher can read it while the child writes, and so the
  // next start can rotate it even while a process that inherited the handle still holds it. A log
  // that cannot be opened is not an error: the child then starts without output handles.
  Handle log = kInvalidHandle;
  if (!spec.logFile.empty()) {
    SecurityAttributes inherit{sizeof(SecurityAttributes), nullptr, 1};
    log = CreateFileW(spec.logFile.c_str(), kGenericWrite, kShareRead | kShareWrite | kShareDelete, &inherit,
                      kCreateAlways, kAttributeNormal, nullptr);
  }
  StartupInfoW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = kStartfUseStdHandles;
  startup.hStdInput = nullptr;  // no standard input
  if (!spec.logFile.empty()) {
    startup.hStdOutput = startup.hStdError = log == kInvalidHandle ? nullptr : log;
  } else {
    // No log: the child writes where the launcher does, its handles made inheritable first.
    startup.hStdOutput = GetStdHandle(kStdOutputHandle);
    startup.hStdError = GetStdHandle(kStdErrorHandle);
    for (Handle h : {startup.hStdOutput, startup.hStdError})
      if (h && h != kInvalidHandle) SetHandleInformation(h, kHandleFlagInherit, kHandleFlagInherit);
  }
  Dword flags = kCreateNoWindow;
  if (spec.belowNormalPriority) flags |= kBelowNormalPriority;
  ProcessInformation info{};
  const std::wstring folder = spec.workingFolder.empty() ? std::wstring() : spec.workingFolder.wstring();
  const int started = CreateProcessW(spec.program.c_str(), commandLine.data(), nullptr, nullptr, 1, flags, nullptr,
                                     folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  const Dword error = started ? 0 : GetLastError();
  if (log != kInvalidHandle) CloseHandle(log);
  if (!started) {
    errorCode = int(error);
    return false;
  }
  if (spec.endWithParent) TieToLauncher(info.hProcess);
  CloseHandle(info.hThread);
  process.id = info.dwProcessId;
  process.handle = reinterpret_cast<uintptr_t>(info.hProcess);
  return true;
}

bool ProcessEnded(ProcessHandle& process, int& exitCode) {
  exitCode = 0;
  if (process.id == 0) return true;
  const Handle handle = reinterpret_cast<Handle>(process.handle);
  const Dword waited = WaitForSingleObject(handle, 0);
  if (waited != kWaitObject0 && waited != kWaitFailed) return false;
  // A handle that cannot be waited on is treated as an ended process whose code is unknown.
  Dword code = 0;
  if (waited == kWaitObject0) GetExitCodeProcess(handle, &code);
  exitCode = int(int32_t(code));
  CloseHandle(handle);
  process = {};
  return true;
}

void ReleaseProcess(ProcessHandle& process) {
  if (process.id != 0) CloseHandle(reinterpret_cast<Handle>(process.handle));
  process = {};
}

int WaitForProcess(ProcessHandle& process) {
  if (process.id == 0) return 0;
  const Handle handle = reinterpret_cast<Handle>(process.handle);
  Dword code = 1;  // when the code cannot be read
  if (WaitForSingleObject(handle, kInfinite) == kWaitObject0 && !GetExitCodeProcess(handle, &code)) code = 1;
  CloseHandle(handle);
  process = {};
  return int(int32_t(code));
}

void EndProcess(ProcessHandle& process) {
  if (process.id == 0) return;
  const Handle handle = reinterpret_cast<Handle>(process.handle);
  TerminateProcess(handle, 1);
  WaitForSingleObject(handle, kInfinite);
  CloseHandle(handle);
  process = {};
}

std::filesystem::path BundledPythonPath(const std::filesystem::path& installRoot) {
  return installRoot / "python" / "python.exe";
}

std::string_view SystemPythonName() { return "python"; }

bool ProgramRunning(const std::filesystem::path&) { return false; }

std::filesystem::path FindOnSearchPath(std::string_view program) {
  // SearchPathW with no path looks where CreateProcessW would; ".exe" is added when the name has
  // no extension. The result is a full path.
  const std::wstring name = Wide(program);
  wchar_t found[32768];
  const Dword size = SearchPathW(nullptr, name.c_str(), L".exe", 32768, found, nullptr);
  if (size == 0 || size >= 32768) return {};
  return std::filesystem::path(std::wstring(found, size));
}

}  // namespace qm
