// The "Updates" window: the installed and latest versions, the release notes, and the one action
// the update flow offers at each step (check, download and install, progress).
#pragma once

#include <filesystem>
#include <string>

#include "update/update_state.h"

namespace qm {

struct UpdatesContext {
  float scale = 1;
  std::string launcherVersion;
  bool busy = false;  // a game or a set-up build runs: the installer must not start now
  std::filesystem::path installRoot;
};

struct UpdatesOutcome {
  // The download is done and nothing was busy: the installer is to start once this frame's own
  // requests (a game, a set-up, a match) are taken, and only if none of them started.
  bool installerDue = false;
};

// Draws the window while `open`; asks for the installer when its download is done.
UpdatesOutcome DrawUpdatesWindow(bool& open, UpdateState& update, const UpdatesContext& context);

// The bar's text: received and expected bytes in MB ("%.0f / %.0f MB").
std::string ProgressText(uint64_t received, uint64_t expected);

// The install folder as the installer takes it: without a trailing separator (a drive's root
// "D:\" would otherwise escape the closing quote of /DIR="...").
std::filesystem::path InstallFolderArgument(const std::filesystem::path& root);

}  // namespace qm
