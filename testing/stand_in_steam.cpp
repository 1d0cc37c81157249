// Stand-in for the Steam client, built under the client's program name ("steam", "steam.exe") so
// that process lists see it as the client. Every start appends a line to "calls.txt" beside the
// program: its process id, its working folder and its arguments.
//   steam            runs as the client until asked to shut down (or for at most 120 s)
//   steam -shutdown  asks the running client to close (a "shutdown.request" file beside the
//                    program) and ends at once
// QM_STANDIN_STEAM tells the running client how to take the request: "close=MS" ends MS
// milliseconds after it (500 by default), "refuse" never ends on it.
#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::error_code ec;
  const fs::path self = fs::absolute(argv[0], ec);
  const fs::path folder = self.parent_path();
  bool shutdown = false;
  {
    std::ofstream calls(folder / "calls.txt", std::ios::app);
    calls << getpid() << " cwd=" << fs::current_path(ec).string();
    for (int i = 1; i < argc; ++i) {
      calls << ' ' << argv[i];
      shutdown = shutdown || std::strcmp(argv[i], "-shutdown") == 0;
    }
    calls << '\n';
  }
  const fs::path request = folder / "shutdown.request";
  if (shutdown) {
    std::ofstream(request) << "shutdown\n";
    return 0;
  }

  int closeMs = 500;
  bool refuse = false;
  if (const char* how = std::getenv("QM_STANDIN_STEAM")) {
    if (std::strncmp(how, "close=", 6) == 0) closeMs = std::atoi(how + 6);
    refuse = std::strcmp(how, "refuse") == 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!refuse && fs::exists(request, ec)) {
      fs::remove(request, ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(closeMs));
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
