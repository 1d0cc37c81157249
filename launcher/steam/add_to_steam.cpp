#include "steam/add_to_steam.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "core/paths.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/steam_client.h"
#include "steam/shortcuts_file.h"
#include "steam/steam_environment.h"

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

// One image copied into an account's artwork folder as <app id><suffix><extension>, over what an
// earlier run left; a failed copy leaves the earlier image whole (a full disk must not leave Steam
// half a picture). True when the copy is there.
bool CopyImage(const fs::path& grid, uint32_t appId, const GridImage& image) {
  if (!IsFile(image.source)) return false;
  std::string error;
  CreateFolders(grid, error);
  std::ifstream in(image.source, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::error_code ec;
  if (!in || bytes.size() != fs::file_size(image.source, ec)) return false;  // not read whole
  return WriteFileAtomic(ArtworkPath(grid, appId, image), bytes, error);
}

constexpr const char* kAlreadyListedPrefix = "Already in Steam: it is in your library as \"";

constexpr const char* kFlatpakSandboxed =
    "Steam is the Flatpak app here, and it may not start programs outside its sandbox, so a Quillmarch "
    "shortcut would not start. Allow it once in a terminal with \"flatpak override --user "
    "--talk-name=org.freedesktop.Flatpak com.valvesoftware.Steam\", then press Add to Steam again.";

}  // namespace

fs::path ArtworkPath(const fs::path& grid, uint32_t appId, const GridImage& image) {
  return grid / Utf8Path(std::to_string(appId) + image.suffix + PathUtf8(image.source.extension()));
}

std::string SteamSessionNote(SteamSession session) {
  switch (session) {
    case SteamSession::GameMode:
      return "Steam runs this session (Game Mode), and closing it would end the session. To add Quillmarch for "
             "another Steam account, press Add to Steam in desktop mode.";
    case SteamSession::StartedBySteam:
      return "Steam started Quillmarch, so Steam stays open. To add Quillmarch for another Steam account, start "
             "it outside Steam and press Add to Steam there.";
    case SteamSession::None:
      break;
  }
  return {};
}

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

std::string AddToSteam(const SteamClientContext& started, const std::string& displayName, const fs::path& executable,
                       const fs::path& icon, const std::vector<GridImage>& images,
                       std::chrono::milliseconds closeLimit) {
  const fs::path steamFolder = SteamPathFromRegistry(started);
  if (steamFolder.empty() || !IsFile(SteamProgramPath(steamFolder))) return "Steam is not installed.";

  // The Flatpak client runs the launcher on the host, which it may do only with the portal granted.
  ShortcutStart start = ShortcutStart::Direct;
  if (SteamPackagingOf(steamFolder) == SteamPackaging::Flatpak) {
    if (!FlatpakSteamMayStartHostPrograms(started)) return kFlatpakSandboxed;
    start = ShortcutStart::OnHost;
  }
  const uint32_t appId = ShortcutAppId(MakeShortcutCommand(executable, start, displayName).quotedExe, displayName);
  // Every account listing the launcher needs no restart of Steam: only the artwork, which Steam
  // reads from its files, is brought back to the install's.
  const std::vector<fs::path> accounts = AccountFolders(steamFolder);
  if (!accounts.empty() && std::all_of(accounts.begin(), accounts.end(), [&](const fs::path& account) {
        return ListsLauncher(account / "config" / "shortcuts.vdf", executable, start, displayName);
      })) {
    for (const fs::path& account : accounts)
      for (const GridImage& image : images) CopyImage(account / "config" / "grid", appId, image);
    return kAlreadyListedPrefix + displayName + "\".";
  }
  // Where Steam is the session, closing it would end the session and the launcher with it.
  std::string sessionNote = SteamSessionNote(SteamSessionOf(started.environment));
  if (!sessionNote.empty()) return sessionNote;
  SteamClientContext context = started;
  context.environment = SteamClientEnvironment(started.environment);

  // Steam rewrites shortcuts.vdf from memory when it exits, so it must be closed while the file
  // changes.
  const bool wasRunning = IsSteamRunning(steamFolder);
  if (wasRunning) {
    RunSteamClient(context, steamFolder, true);
    const auto deadline = std::chrono::steady_clock::now() + closeLimit;
    bool closed = false;
    while (!(closed = !IsSteamRunning(steamFolder)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!closed) return "Steam did not close. Close Steam yourself, then press Add to Steam again.";
  }

  int updated = 0;
  for (const fs::path& account : accounts) {
    const fs::path grid = account / "config" / "grid";
    // The sandboxed client cannot see the install: its icon goes beside the artwork, which it can.
    const GridImage ownIcon{icon, "_icon"};
    const bool iconBeside = start == ShortcutStart::OnHost && IsFile(icon);
    uint32_t listedId = 0;
    if (!AppendSteamShortcut(account / "config" / "shortcuts.vdf", displayName, executable,
                             iconBeside ? ArtworkPath(grid, appId, ownIcon) : icon, listedId, start))
      continue;
    if (iconBeside) CopyImage(grid, listedId, ownIcon);
    for (const GridImage& image : images) CopyImage(grid, listedId, image);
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
