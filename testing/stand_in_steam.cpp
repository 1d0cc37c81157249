// Stand-in for the Steam client, built under the client's program name ("steam", "steam.exe") so
// that process lists see it as the client. Every start appends a line to "calls.txt" beside the
// program: its process id, its working folder and its arguments; and, as Steam's bootstrapper
// does, a line to logs/bootstrap_log.txt in the Steam folder. A client start also writes the
// environment it got to "environment.txt" beside the program, one NAME=value a line.
//   steam            runs as the client until asked to shut down (or for at most 120 s)
//   steam -shutdown  asks the running client to close (a "shutdown.request" file beside the
//                    program) and ends at once
// QM_STANDIN_STEAM tells the running client how to take the request: "close=MS" ends MS
// milliseconds after it (500 by default), "refuse" never ends on it.
//
// Like the real client, it reads every account's shortcuts (userdata/<account>/config/
// shortcuts.vdf in the Steam folder: the program's folder, or the one above "ubuntu12_32") when
// it starts, holds them, and writes them back when it ends: a file changed while it ran is lost,
// and one it cannot read becomes an empty list. An account whose config folder was there at start
// but had no file gets the empty list too.
// What it does not reproduce: the client's own edits of the shortcuts, other files it rewrites
// (localconfig.vdf, the grid), and a client that dies without writing (ended by a signal).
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
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "binary_vdf.h"

namespace fs = std::filesystem;

namespace {

const std::string kEmptyShortcuts = std::string("\0shortcuts\0\x08\x08", 13);

struct HeldShortcuts {
  fs::path file;
  std::string content;
};

// Every account's shortcuts as the client holds them from its start.
std::vector<HeldShortcuts> LoadShortcuts(const fs::path& steam) {
  std::vector<HeldShortcuts> held;
  std::error_code ec;
  for (fs::directory_iterator it(steam / "userdata", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path config = it->path() / "config";
    if (!fs::is_directory(config, ec)) continue;
    HeldShortcuts account{config / "shortcuts.vdf", kEmptyShortcuts};
    std::ifstream in(account.file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in && vdf::IsDocument(content)) account.content = std::move(content);
    held.push_back(std::move(account));
  }
  return held;
}

// At exit: what was held goes back over whatever the files hold now (never into a folder that
// has gone).
void SaveShortcuts(const std::vector<HeldShortcuts>& held) {
  std::error_code ec;
  for (const HeldShortcuts& account : held) {
    if (!fs::is_directory(account.file.parent_path(), ec)) continue;
    std::ofstream(account.file, std::ios::binary | std::ios::trunc) << account.content;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  const fs::path self = fs::absolute(argv[0], ec);
  const fs::path folder = self.parent_path();
  bool shutdown = false;
  for (int i = 1; i < argc; ++i) shutdown = shutdown || std::strcmp(argv[i], "-shutdown") == 0;
  // A running client holds the shortcuts from before its record, which tests wait for.
  const fs::path steam = folder.filename() == "ubuntu12_32" ? folder.parent_path() : folder;
  const std::vector<HeldShortcuts> held = shutdown ? std::vector<HeldShortcuts>() : LoadShortcuts(steam);
  {
    std::ofstream calls(folder / "calls.txt", std::ios::app);
    calls << getpid() << " cwd=" << fs::current_path(ec).string();
    for (int i = 1; i < argc; ++i) calls << ' ' << argv[i];
    calls << '\n';
  }
  fs::create_directories(steam / "logs", ec);
  std::ofstream(steam / "logs" / "bootstrap_log.txt", std::ios::app) << "Startup - " << getpid() << '\n';
  if (!shutdown) {
    std::ofstream environment(folder / "environment.txt", std::ios::binary | std::ios::trunc);
    for (char** entry = environ; entry && *entry; ++entry) environment << *entry << '\n';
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
      SaveShortcuts(held);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  SaveShortcuts(held);
  return 0;
}
