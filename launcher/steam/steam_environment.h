// What the launcher's start environment says about Steam: whether Steam started it or runs the
// whole session (Game Mode on a Steam Deck), and the environment to start the client with.
#pragma once

#include <string>
#include <vector>

namespace qm {

enum class SteamSession {
  None,            // started outside Steam
  StartedBySteam,  // from the Steam library (desktop or Big Picture): Steam's game variables are set
  GameMode,        // gamescope is the compositor: Steam is the session, and closing it ends it
};
SteamSession SteamSessionOf(const std::vector<std::string>& startEnvironment);

// The environment for a Steam client the launcher starts: the launcher's start environment less
// what a start from Steam or the launcher itself adds (Steam's game variables and its overlay in
// LD_PRELOAD, the hosted-mode variables, the game's TW_ variables), so that the client starts as
// the user would start it.
std::vector<std::string> SteamClientEnvironment(const std::vector<std::string>& startEnvironment);

}  // namespace qm
