/*
 * Defines the three catalogue rows and the badge labels, and finds a game's row index from its id
 * by a linear scan over the rows.
 */
#include "core/catalogue.h"

namespace qm {

// Fields follow GameEntry's order: id, title, description, build folder, source folder, the source
// as named to the user, marker folder inside it, then the red, green, blue, alpha accent.
const std::array<GameEntry, kGameCount> kGames = {{
    {"brawl",
     "Super Smash Bros. Brawl",
     "The original game (USA, Rev 2).",
     "build",
     "Disc/DATA",
     "the extracted disc (Disc/DATA)",
     "",
     {0.93f, 0.27f, 0.22f, 1.0f}},
    {"pplus",
     "Project+ v3.2.1",
     "Competitive Brawl mod, built in natively.",
     "build_pplus",
     "Project+.v3.2.1.Wii/Project+ v3.2.1 (Wii)",
     "your Project+ v3.2.1 (Wii) download",
     "Project+",
     {0.2f, 0.82f, 0.5f, 1.0f}},
    {"rex",
     "Super Smash REX 0\u00bd",
     "Project+ based mod with new fighters. Port in progress.",
     "build_rex",
     "REX Release 0\u00bd Hotfix 1 - Wii/REX Release 0\u00bd Hotfix 1 - Wii",
     "your REX 0\u00bd Hotfix 1 (Wii) download",
     "rex_",
     {0.9f, 0.2f, 0.45f, 1.0f}},
}};

// The order must match InstallStatus (Ready 0, NotSetUp 1, SettingUp 2), because the enum's value
// indexes this array.
const std::array<std::string_view, 3> kStateLabels = {"READY", "NOT SET UP", "SETTING UP"};

// Only an exact match counts: "Brawl" or "rex " gives none.
std::optional<int> FindGame(std::string_view text) {
  for (int i = 0; i < kGameCount; ++i)
    if (kGames[i].id == text) return i;
  return std::nullopt;
}

}  // namespace qm
