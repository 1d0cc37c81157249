/*
 * Reads and writes launcher.ini, a key=value text file in the install root that holds the selected
 * game's id and whether the game runs fullscreen. Loading feeds each line to ApplyLauncherIni,
 * which skips unknown keys, lines without '=' and ids not in the catalogue, so a damaged or
 * missing file leaves whatever the state already held. Saving builds the whole text and hands it
 * to WriteFileAtomic in one call.
 */
#include "core/launcher_ini.h"

#include <fstream>

#include "core/catalogue.h"
#include "core/launcher_state.h"
#include "platform/fs.h"

namespace qm {

void ApplyLauncherIni(std::string_view text, int& selectedGame, bool& gameFullscreen) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // With no newline left this was the last line, so the text empties and the loop ends after it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // the file is read as text
    const size_t eq = line.find('=');
    if (line.empty() || eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    // Any fullscreen value but exactly "1" turns fullscreen off, and a later line for the same key
    // overrides an earlier one.
    if (key == "fullscreen")
      gameFullscreen = value == "1";
    else if (key == "version")
      if (auto game = FindGame(value)) selectedGame = *game;
  }
}

void LoadLauncherState(LauncherState& state) {
  // Binary mode keeps a Windows '\r' at each line's end for ApplyLauncherIni to strip; a file that
  // won't open reads as no lines.
  std::ifstream in(state.installRoot / "launcher.ini", std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) ApplyLauncherIni(line, state.selectedGame, state.gameFullscreen);
}

std::string LauncherIniText(int selectedGame, bool gameFullscreen) {
  // selectedGame indexes kGames without a check, so it must be 0 to 2; for 1 and true the text is
  // "version=pplus\nfullscreen=1\n".
  return "version=" + std::string(kGames[selectedGame].id) + "\nfullscreen=" + (gameFullscreen ? "1" : "0") + "\n";
}

void SaveLauncherState(const LauncherState& state) {
  std::string error;
  // Nothing here reads `error` after the call.
  WriteFileAtomic(state.installRoot / "launcher.ini", LauncherIniText(state.selectedGame, state.gameFullscreen), error);
}

}  // namespace qm
