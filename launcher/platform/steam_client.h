// The Steam client as the launcher meets it: where it is installed, whether it runs for this user,
// and starting it (or asking it to shut down). The client itself is outside the launcher.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qm {

// What the calls below need of the launcher's environment, read on the UI thread when a run
// starts: the worker never reads the environment itself, which the UI thread changes around game
// starts. Empty on Windows, whose calls read nothing of it.
struct SteamClientContext {
  std::filesystem::path home;            // the home folder
  std::filesystem::path flatpak;         // flatpak on the search path, if any
  std::vector<std::string> environment;  // what the client starts with, as NAME=value
};
SteamClientContext CaptureSteamClientContext();

// The Steam folder: Windows reads "SteamPath" from the user's registry (empty when missing or
// longer than its buffer). Linux takes "SteamPath" from ~/.steam/registry.vdf, else the first
// of ~/.steam/steam, ~/.local/share/Steam and the Flatpak client's folder that exists (a
// registered folder that no longer exists counts as none).
std::filesystem::path SteamPathFromRegistry(const SteamClientContext& context);

// The client's start program in the Steam folder: "steam.exe" on Windows, "steam.sh" on Linux.
std::filesystem::path SteamProgramPath(const std::filesystem::path& steamFolder);

// A Steam client process of this user's session runs ("steam.exe" on Windows, "steam" on Linux,
// compared without regard to case). False also when the process list cannot be read.
bool IsSteamRunning();

// Starts the client, or with `shutdown` asks the running one to close. Does not wait; the client
// is never the launcher's child to keep. A failed start is ignored.
void RunSteamClient(const SteamClientContext& context, const std::filesystem::path& steamFolder, bool shutdown);

}  // namespace qm

namespace qm {

// The launcher's icon file as Steam shows it on this system: "icon.ico" on Windows, "icon.png" on
// Linux, in the install's "runtime" / "res".
const char* SteamIconFileName();

}  // namespace qm
