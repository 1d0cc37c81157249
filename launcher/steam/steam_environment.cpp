/*
 * Reads the launcher's start environment, given as "NAME=value" strings, in two ways:
 * SteamSessionOf classifies the session from a handful of variables, and SteamClientEnvironment
 * filters the list that a started Steam client receives. Both split every entry with NameOf and
 * ValueOf, which look for '=' from the second character on. LD_PRELOAD is rebuilt rather than
 * dropped, keeping the libraries that are not the overlay in their order.
 */
#include "steam/steam_environment.h"

#include <string_view>

namespace qm {

namespace {

// What Steam sets for a program it starts from the library (besides the STEAM_COMPAT_ family).
constexpr std::string_view kSteamGameVariables[] = {
    "SteamAppId",
    "SteamGameId",
    "SteamOverlayGameId",
    "SteamClientLaunch",
    "SteamEnv",
    "SteamAppUser",
    "SteamUser",
    "SteamDeck",
    "SteamNoOverlayUIDrawing",
    "ENABLE_VK_LAYER_VALVE_steam_overlay_1",
    "ENABLE_VK_LAYER_VALVE_steam_fossilize_1",
    "SDL_GAMECONTROLLER_ALLOW_STEAM_VIRTUAL_GAMEPAD",
    "SDL_GAMECONTROLLER_IGNORE_DEVICES",
};

// Set by the program that hosts the launcher, for this run only.
constexpr std::string_view kHostedVariables[] = {"VADUREZIZUVAZO", "VADUREZIZUVAZO_MODE"};

std::string_view NameOf(std::string_view entry) {
  // Windows keeps per-drive folders as "=C:=C:\...": the name starts after a leading '='.
  const size_t equals = entry.find('=', 1);
  return entry.substr(0, equals == std::string_view::npos ? entry.size() : equals);
}

std::string_view ValueOf(std::string_view entry) {
  const size_t equals = entry.find('=', 1);
  // With no '=', the value is empty, and SteamSessionOf treats that as unset.
  return equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1);
}

// substr clips to the text's length, so a text shorter than the prefix compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// LD_PRELOAD less Steam's overlay libraries (gameoverlayrenderer.so, one per architecture);
// entries are separated by colons or spaces.
std::string WithoutSteamOverlay(std::string_view preload) {
  std::string kept;
  size_t at = 0;
  // The `<=` visits the piece after the last separator. Empty pieces from doubled or trailing
  // separators are skipped, so "a.so::b.so" becomes "a.so:b.so". Spaces come out as colons.
  while (at <= preload.size()) {
    size_t end = preload.find_first_of(": ", at);
    if (end == std::string_view::npos) end = preload.size();
    const std::string_view library = preload.substr(at, end - at);
    // A piece is dropped if the overlay's file name appears anywhere in it, whatever its folder.
    if (!library.empty() && library.find("gameoverlayrenderer.so") == std::string_view::npos) {
      if (!kept.empty()) kept += ':';
      kept += library;
    }
    at = end + 1;
  }
  return kept;
}

}  // namespace

SteamSession SteamSessionOf(const std::vector<std::string>& startEnvironment) {
  bool fromSteam = false, gamescope = false;
  for (const std::string& entry : startEnvironment) {
    const std::string_view name = NameOf(entry), value = ValueOf(entry);
    // An empty value counts as unset, so "SteamGameId=" alone leaves the session None.
    if (value.empty()) continue;
    if (name == "SteamGameId" || name == "SteamAppId") fromSteam = true;
    if (name == "GAMESCOPE_WAYLAND_DISPLAY" || (name == "XDG_CURRENT_DESKTOP" && value == "gamescope"))
      gamescope = true;
  }
  // gamescope wins over Steam's variables, since a start from Game Mode sets both.
  if (gamescope) return SteamSession::GameMode;
  return fromSteam ? SteamSession::StartedBySteam : SteamSession::None;
}

std::vector<std::string> SteamClientEnvironment(const std::vector<std::string>& startEnvironment) {
  std::vector<std::string> clean;
  clean.reserve(startEnvironment.size());
  for (const std::string& entry : startEnvironment) {
    const std::string_view name = NameOf(entry);
    // Only the "TW_" prefix with its underscore matches, so "TWX" is kept.
    bool drop = StartsWith(name, "TW_") || StartsWith(name, "STEAM_COMPAT_");
    for (std::string_view steam : kSteamGameVariables) drop = drop || name == steam;
    for (std::string_view hosted : kHostedVariables) drop = drop || name == hosted;
    if (drop) continue;
    if (name == "LD_PRELOAD") {
      const std::string preload = WithoutSteamOverlay(ValueOf(entry));
      // When only overlay libraries were listed, LD_PRELOAD is left out entirely rather than set
      // empty.
      if (!preload.empty()) clean.push_back("LD_PRELOAD=" + preload);
      continue;
    }
    clean.push_back(entry);
  }
  return clean;
}

}  // namespace qm
