// Stand-in for the install's python.exe on Windows: writes how it was started to its standard
// output (the build script's arguments arrive through the same command line): one "arg=" line per
// argument as the C runtime splits the command line, then "cwd=", all UTF-8. It exits with the
// number in QM_STANDIN_PYTHON_EXIT, else 0.
// Under Wine, QM_STANDIN_PYTHON_HOST names the machine's own Python (a Linux program, which Wine
// starts as such): the stand-in then runs the script with it instead, with the same arguments and
// its standard streams, every Z:\ path as the Linux path it stands for, and exits with its code.
// Wine does not wait for a Linux program it started (its process handle is signalled at once), so
// the program runs under sh, which writes its exit code to a file the stand-in waits for.
// Not reproduced: Python on Windows itself (its path rules, its text encoding of the output), and
// the end of the Linux program when the stand-in is ended.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string Utf8(const std::wstring& wide) {
  const std::u8string text = std::filesystem::path(wide).u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// Z:\a\b stands for /a/b under Wine; anything else is passed as it is.
std::wstring HostPath(std::wstring arg) {
  if (arg.size() >= 3 && (arg[0] == L'Z' || arg[0] == L'z') && arg[1] == L':' && arg[2] == L'\\') {
    arg.erase(0, 2);
    for (wchar_t& c : arg)
      if (c == L'\\') c = L'/';
  }
  return arg;
}

// One argument quoted for a command line the way the C runtime splits it again.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

int RunOnHost(const wchar_t* python, int argc, wchar_t** argv) {
  const std::wstring status =
      L"/tmp/qm-python-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  std::wstring command = L"/bin/sh -c " + Quoted(L"\"$@\"; echo $? > '" + status + L"'") + L" sh " + Quoted(python);
  for (int i = 1; i < argc; ++i) command += L" " + Quoted(HostPath(argv[i]));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "stand-in python: could not start %ls (error %lu)\n", python, GetLastError());
    return 9009;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The code, once sh has written its whole line (Z: is the Linux root).
  const std::filesystem::path file = L"Z:" + status;
  for (;;) {
    std::string text;
    if (FILE* in = _wfopen(file.c_str(), L"rb")) {
      char buffer[32] = {};
      text.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, in));
      std::fclose(in);
    }
    if (!text.empty() && text.back() == '\n') {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      return std::atoi(text.c_str());
    }
    Sleep(50);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (const wchar_t* python = _wgetenv(L"QM_STANDIN_PYTHON_HOST"); python && *python)
    return RunOnHost(python, argc, argv);
  std::string report;
  for (int i = 1; i < argc; ++i) report += "arg=" + Utf8(argv[i]) + "\n";
  report += "cwd=" + Utf8(std::filesystem::current_path().wstring()) + "\n";
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  const char* code = std::getenv("QM_STANDIN_PYTHON_EXIT");
  return code ? std::atoi(code) : 0;
}
