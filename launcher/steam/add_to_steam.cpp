#include "steam/add_to_steam.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "core/paths.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/steam_client.h"
#include "steam/shortcuts_file.h"

namespace qm {

namespace {

namespace fs = std::filesystem;

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// The account folders under "userdata": every folder but "0" and "anonymous". Errors while
// listing end the list; what was read counts.
std::vector<fs::path> AccountFolders(const fs::path& steamFolder) {
  std::vector<fs::path> accounts;
  std::error_code ec;
  for (fs::directory_iterator it(steamFolder / "userdata", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name == "0" || name == "anonymous" || !IsFolder(it->path())) continue;
    accounts.push_back(it->path());
  }
  return accounts;
}

// The artwork of one account, copied over what an earlier run left; a failed copy is skipped and
// leaves the earlier image whole (a full disk must not leave Steam half a picture).
void CopyArtwork(const fs::path& account, uint32_t appId, const std::vector<GridImage>& images) {
  const fs::path grid = account / "config" / "grid";
  std::string error;
  CreateFolders(grid, error);
  for (const GridImage& image : images) {
    if (!IsFile(image.source)) continue;
    std::ifstream in(image.source, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::error_code ec;
    if (!in || bytes.size() != fs::file_size(image.source, ec)) continue;  // not read whole
    const fs::path target = grid / Utf8Path(std::to_string(appId) + image.suffix + PathUtf8(image.source.extension()));
    WriteFileAtomic(target, bytes, error);
  }
}

}  // namespace

SteamAddInputs AddToSteamInputs(const fs::path& root) {
  SteamAddInputs inputs;
  inputs.displayName = "Quillmarch";
  inputs.executable = root / "runtime" / "build" / ExecutableName("launcher");
  inputs.icon = root / "runtime" / "res" / SteamIconFileName();
  // The hero, the logo, the wide capsule and, for the portrait slot, the launcher's own 2:3 art.
  inputs.images = {{root / "installer" / "art" / "background.jpg", "_hero"},
                   {root / "installer" / "art" / "logo.jpg", "_logo"},
                   {root / "installer" / "art" / "capsule.jpg", ""},
                   {root / "runtime" / "res" / "launcher_bg.jpg", "p"}};
  return inputs;
}

std::string AddToSteam(const SteamClientContext& context, const std::string& displayName, const fs::path& executable,
                       const fs::path& icon, const std::vector<GridImage>& images,
                       std::chrono::milliseconds closeLimit) {
  const fs::path steamFolder = SteamPathFromRegistry(context);
  if (steamFolder.empty() || !IsFile(SteamProgramPath(steamFolder))) return "Steam is not installed.";

  // Steam rewrites shortcuts.vdf from memory when it exits, so it must be closed while the file
  // changes.
  const bool wasRunning = IsSteamRunning();
  if (wasRunning) {
    RunSteamClient(context, steamFolder, true);
    const auto deadline = std::chrono::steady_clock::now() + closeLimit;
    bool closed = false;
    while (!(closed = !IsSteamRunning()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!closed) return "Steam did not close. Close Steam yourself, then press Add to Steam again.";
  }

  int updated = 0;
  for (const fs::path& account : AccountFolders(steamFolder)) {
    uint32_t appId = 0;
    if (!AppendSteamShortcut(account / "config" / "shortcuts.vdf", displayName, executable, icon, appId)) continue;
    CopyArtwork(account, appId, images);
    ++updated;
  }
  if (wasRunning) RunSteamClient(context, steamFolder, false);
  if (updated == 0) return "No Steam account found on this PC (sign in to Steam once first).";
  return std::string("Added to Steam") + (wasRunning ? " (Steam restarted)" : "") + ". It is in your library as \"" +
         displayName + "\".";
}

void AddToSteamWorker(const std::shared_ptr<SteamAddStatus>& status, const fs::path& root,
                      const SteamClientContext& context) {
  const SteamAddInputs inputs = AddToSteamInputs(root);
  std::string message = AddToSteam(context, inputs.displayName, inputs.executable, inputs.icon, inputs.images);
  std::lock_guard<std::mutex> guard(status->lock);
  status->text = std::move(message);
  status->busy = false;  // after the text, so the button comes back with the new message
  status->ended.notify_all();
}

void StartAddToSteam(const std::shared_ptr<SteamAddStatus>& status, const fs::path& root) {
  if (status->busy.exchange(true)) return;
  try {
    std::thread(AddToSteamWorker, status, root, CaptureSteamClientContext()).detach();
  } catch (const std::system_error&) {
    status->busy = false;  // no thread to be had: the button comes back for another try
  }
}

bool WaitForAddToSteam(SteamAddStatus& status, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(status.lock);
  return status.ended.wait_for(guard, limit, [&] { return !status.busy.load(); });
}

}  // namespace qm
