// Child processes: the game, the build script and the lobby service. A child inherits the
// launcher's environment, gets no standard input, and writes its standard output and error to a
// log file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// An executable's file name as it is on this OS ("tarnwick" here, "tarnwick.exe" on Windows).
std::string ExecutableName(std::string_view base);

struct ProcessSpec {
  std::filesystem::path program;        // full path of the executable
  std::vector<std::string> arguments;   // after the program itself, UTF-8
  std::filesystem::path workingFolder;  // empty: the launcher's own
  std::filesystem::path logFile;        // created empty; empty path: inherit the launcher's output
  bool belowNormalPriority = false;
  bool endWithParent = false;  // the child dies with the launcher (headless play)
  // The child outlives the launcher's terminal: an interrupt or hang-up that ends the launcher
  // does not reach it (a session of its own on POSIX; Windows children have no console tie).
  bool ownSession = false;
  // POSIX: the environment the child starts with (EnvironmentSnapshot, taken on the UI thread),
  // for children started from a worker; null: the launcher's. Windows children always get the
  // launcher's, which CreateProcessW reads safely.
  const std::vector<std::string>* environment = nullptr;
};

struct ProcessHandle {
  long long id = 0;      // the OS process id; 0 when no process
  uintptr_t handle = 0;  // the OS handle of the process, where the OS has one (Windows)
};

// Starts the process. On failure returns false with the OS error code (2 for a missing program:
// ENOENT, or ERROR_FILE_NOT_FOUND).
bool StartProcess(const ProcessSpec& spec, ProcessHandle& process, int& errorCode);

// Tests the process without waiting: true when it has ended, with its exit code (a child ended by
// signal N reads 128 + N; a Windows code such as 0xC0000005 reads as the signed -1073741819). Once
// this answers true the handle is closed and cleared.
bool ProcessEnded(ProcessHandle& process, int& exitCode);

// Where an install keeps the Python it ships ("python" / "bin" / "python3" here), and the name of
// the one looked up on the search path otherwise.
std::filesystem::path BundledPythonPath(const std::filesystem::path& installRoot);
std::string_view SystemPythonName();

// Lets go of a child that is left running: the launcher keeps no handle of it from here on. On
// POSIX its exit is still collected later, so it never lingers as a zombie.
void ReleaseProcess(ProcessHandle& process);

// Ends the process at once (SIGKILL, TerminateProcess) and collects it; the handle is cleared.
void EndProcess(ProcessHandle& process);

// Waits without limit for the process to end; its exit code as ProcessEnded gives it.
int WaitForProcess(ProcessHandle& process);

// Whether a process of this user runs `program` (its executable file, by full path). On Linux from
// /proc; Windows answers false (a running game shows there by its growing log).
bool ProgramRunning(const std::filesystem::path& program);

// The full, absolute path of a program found on the search path (PATH), or empty. A relative
// entry of PATH is taken from the launcher's working folder.
std::filesystem::path FindOnSearchPath(std::string_view program);

}  // namespace qm
