// Stand-in for the install's python.exe on Windows: writes how it was started to its standard
// output (the build script's arguments arrive through the same command line): one "arg=" line per
// argument as the C runtime splits the command line, then "cwd=", all UTF-8. It exits with the
// number in QM_STANDIN_PYTHON_EXIT, else 0.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string Utf8(const std::wstring& wide) {
  const std::u8string text = std::filesystem::path(wide).u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string report;
  for (int i = 1; i < argc; ++i) report += "arg=" + Utf8(argv[i]) + "\n";
  report += "cwd=" + Utf8(std::filesystem::current_path().wstring()) + "\n";
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  const char* code = std::getenv("QM_STANDIN_PYTHON_EXIT");
  return code ? std::atoi(code) : 0;
}
