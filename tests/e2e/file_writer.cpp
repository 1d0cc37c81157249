// Writes the launcher's files over and over through the launcher's own functions, until it is
// killed: settings.ini and launcher.ini alternating between two versions, and the shortcuts file
// gaining one entry per pass. A test kills it at random moments and reads what is left.
// Usage: file_writer --texts            prints the two versions of settings.ini and launcher.ini
//        file_writer ROOT SHORTCUTS_FILE  writes until killed; prints "ready" after its first pass
#include <cstdio>
#include <random>
#include <string>

#include "core/launcher_ini.h"
#include "core/launcher_state.h"
#include "core/paths.h"
#include "game/game_settings.h"
#include "steam/shortcuts_file.h"

namespace {

qm::GameSettings Version(int which) {
  qm::GameSettings s;
  if (which == 1) {
    s.master = 35;
    s.net_mode = qm::NetMode::Rollback;
    s.net_delay = 4;
    s.gfx_backend = "vulkan";
    s.gfx_msaa = 4;
    s.window_width = 2560;
    s.window_height = 1440;
  }
  return s;
}

void PrintHex(const char* name, const std::string& text) {
  std::printf("%s ", name);
  for (const unsigned char c : text) std::printf("%02x", c);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--texts") {
    for (int which = 0; which < 2; ++which) {
      PrintHex("settings", qm::SettingsFileText(Version(which)));
      PrintHex("launcher", qm::LauncherIniText(which, which == 1));
    }
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: file_writer --texts | file_writer ROOT SHORTCUTS_FILE\n");
    return 2;
  }
  qm::LauncherState state;
  state.installRoot = qm::Utf8Path(argv[1]);
  const auto shortcuts = qm::Utf8Path(argv[2]);
  std::mt19937_64 random{std::random_device()()};
  for (int pass = 0;; ++pass) {
    const int which = pass % 2;
    if (!qm::SaveGameSettings(state.installRoot, Version(which))) return 1;
    state.selectedGame = which;
    state.gameFullscreen = which == 1;
    qm::SaveLauncherState(state);
    // A path of its own each pass, so every pass adds an entry.
    const std::string exe = "/opt/quillmarch-" + std::to_string(random()) + "/launcher";
    uint32_t appId = 0;
    if (!qm::AppendSteamShortcut(shortcuts, "Quillmarch", qm::Utf8Path(exe.c_str()),
                                 qm::Utf8Path("/opt/quillmarch/icon.png"), appId))
      return 1;
    if (pass == 0) {  // the test times its kill from here, whatever the start-up took
      std::printf("ready\n");
      std::fflush(stdout);
    }
  }
}
