// The Steam client as the launcher meets it: where it is installed, whether it runs for this user,
// and starting it (or asking it to shut down). The client itself is outside the launcher.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qm {

// What the calls below need of the launcher's environment, read on the UI thread when a run
// starts: the worker never reads the environment itself, which the UI thread changes around game
// starts.
struct SteamClientContext {
  std::filesystem::path home;     // the home folder (Linux)
  std::filesystem::path flatpak;  // flatpak on the search path, if any (Linux)
  std::filesystem::path snap;     // snap on the search path, if any (Linux)
  // The environment the launcher was started with, as NAME=value; Add to Steam cleans it for the
  // client it starts. Empty: the client gets the launcher's own.
  std::vector<std::string> environment;
};
SteamClientContext CaptureSteamClientContext();

// How the client is packaged: Linux has Valve's own, Flathub's (Flatpak) and the Snap Store's.
enum class SteamPackaging { Native, Flatpak, Snap };
SteamPackaging SteamPackagingOf(const std::filesystem::path& steamFolder);

// The Steam folder: Windows reads "SteamPath" from the user's registry (empty when missing or
// longer than its buffer). Linux knows three clients: the native one ("SteamPath" from
// ~/.steam/registry.vdf, else ~/.steam/steam, else ~/.local/share/Steam; a registered folder that
// no longer exists counts as none), the Flatpak one and the Snap one, each in its data folder
// (counted only where flatpak or snap is on the search path to start it).
// Of several, the running client's is taken, else the one used last.
std::filesystem::path SteamPathFromRegistry(const SteamClientContext& context);

// The client's start program in the Steam folder: "steam.exe" on Windows, "steam.sh" on Linux.
std::filesystem::path SteamProgramPath(const std::filesystem::path& steamFolder);

// A Steam client process of this user's session runs ("steam.exe" on Windows, "steam" on Linux,
// compared without regard to case). False also when the process list cannot be read.
bool IsSteamRunning();

// The client of this Steam folder runs (Linux tells the packagings apart by the variables Flatpak
// and snapd give the programs they start; Windows has one client).
bool IsSteamRunning(const std::filesystem::path& steamFolder);

// The Flatpak client may start programs outside its sandbox through `flatpak-spawn --host`: it has
// been granted the Flatpak portal ("org.freedesktop.Flatpak" on its session bus), as `flatpak info
// --show-permissions` reports. Flathub's client is not granted it by default.
bool FlatpakSteamMayStartHostPrograms(const SteamClientContext& context);

// Starts the client, or with `shutdown` asks the running one to close, with the context's
// environment. Does not wait; the client is never the launcher's child to keep. A failed start is
// ignored.
void RunSteamClient(const SteamClientContext& context, const std::filesystem::path& steamFolder, bool shutdown);

}  // namespace qm

namespace qm {

// The launcher's icon file as Steam shows it on this system: "icon.ico" on Windows, "icon.png" on
// Linux, in the install's "runtime" / "res".
const char* SteamIconFileName();

}  // namespace qm
