// The "Steam" section of the settings window: what Add to Steam does, its button, and the outcome
// of the last run.
#pragma once

#include <filesystem>
#include <memory>

#include "steam/add_to_steam.h"

namespace qm {

// The button's label: "Adding..." while a run is under way, else "Add to Steam".
const char* AddToSteamLabel(bool busy);

void DrawSteamSection(const std::shared_ptr<SteamAddStatus>& status, const std::filesystem::path& installRoot);

}  // namespace qm
