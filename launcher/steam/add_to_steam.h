// "Add to Steam": the launcher as a non-Steam game, with its artwork, in the library of every Steam
// account on this computer. A running client is shut down first and started again afterwards. The
// work runs on a detached worker; its outcome is one line of text for the settings window.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/steam_client.h"
#include "steam/steam_environment.h"

namespace qm {

// Shared by the settings window and the worker. Held through a shared_ptr by both, so it outlives
// a worker that is still running when the launcher closes.
struct SteamAddStatus {
  std::atomic<bool> busy{false};  // from the button press until the worker stored its message
  std::mutex lock;                // guards text
  std::string text;               // the last outcome; empty until the first run ends
  std::condition_variable ended;  // notified, under lock, when busy goes false
  // Where Steam started the launcher or runs the session, set once at start; the section says why
  // Steam stays open.
  SteamSession session = SteamSession::None;
};

struct GridImage {
  std::filesystem::path source;
  std::string suffix;  // "_hero", "_logo" or empty
};

// What the worker adds, all under the install root.
struct SteamAddInputs {
  std::string displayName;  // "Quillmarch"
  std::filesystem::path executable, icon;
  std::vector<GridImage> images;
};
SteamAddInputs AddToSteamInputs(const std::filesystem::path& root);

// How long a running client is given to close before Add to Steam gives up.
constexpr std::chrono::milliseconds kSteamCloseLimit{30000};

// Where an image goes in an account's artwork folder: <app id><suffix><the source's extension>.
std::filesystem::path ArtworkPath(const std::filesystem::path& grid, uint32_t appId, const GridImage& image);

// Why Add to Steam leaves Steam open in this session (Steam started the launcher, or runs the
// whole session); empty where it may close Steam.
std::string SteamSessionNote(SteamSession session);

// The whole operation; returns the outcome message. Blocks for up to `closeLimit` while a running
// client closes. `started`: what the launcher was started with, captured on the UI thread. Steam is
// left alone where every account lists the launcher already, where Steam is the session, and where
// the Flatpak client could not start the shortcut.
std::string AddToSteam(const SteamClientContext& started, const std::string& displayName,
                       const std::filesystem::path& executable, const std::filesystem::path& icon,
                       const std::vector<GridImage>& images, std::chrono::milliseconds closeLimit = kSteamCloseLimit);

// The worker's body: AddToSteam on the root's inputs, then the message stored and busy cleared.
void AddToSteamWorker(const std::shared_ptr<SteamAddStatus>& status, const std::filesystem::path& root,
                      const SteamClientContext& context);

// UI thread, on the button press: sets busy and starts the worker, detached. Nothing happens while
// a run is under way.
void StartAddToSteam(const std::shared_ptr<SteamAddStatus>& status, const std::filesystem::path& root);

// At exit: waits for a running Add to Steam to end, at most `limit`, so a client it shut down is
// started again. True when none runs (any more).
bool WaitForAddToSteam(SteamAddStatus& status, std::chrono::milliseconds limit);

}  // namespace qm
