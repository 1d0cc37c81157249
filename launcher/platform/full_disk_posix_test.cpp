// The launcher's writes on a full disk and in a read-only install: each fails the way its window
// says, the files it had stay byte for byte as they were, and nothing half-written is left beside
// them. Each test mounts a small disk of its own, seen by its process alone (root only).
#include <gtest/gtest.h>

#include <map>

#include "collect_logs/collect_logs.h"
#include "core/launcher_ini.h"
#include "core/launcher_state.h"
#include "game/game_settings.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/steam_client.h"
#include "platform/test_os.h"
#include "privilege.h"
#include "steam/add_to_steam.h"
#include "steam/shortcuts_file.h"
#include "temp_install.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::TempInstall;

// Every file below `root` with its content.
std::map<fs::path, std::string> Files(const fs::path& root) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[entry.path().lexically_relative(root)] = test::ReadAll(entry.path());
  return files;
}

std::string RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  uint64_t x = 88172645463325252ull;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = char(x);
  }
  return bytes;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::RunningAsRoot()) QM_SKIP_WITHOUT_PRIVILEGE("a disk of its own needs root");
    savedHome_ = GetEnvVar("HOME").value_or("");
    home_ = fs::weakly_canonical(homeDir_.root()) / "bob";
    fs::create_directories(home_ / "Desktop");
    fs::create_directories(home_ / ".cache");
    SetEnvVar("HOME", home_.string());
    UnsetEnvVar("XDG_CACHE_HOME");
    install_.Write("VERSION", "1.4.0\n");
    fs::create_directories(install_.root() / "external" / "7zip");
    fs::create_symlink("/usr/bin/7zz", install_.root() / "external" / "7zip" / "7z");
  }
  void TearDown() override {
    for (const fs::path& folder : mounted_) test::Unmount(folder);
    if (!savedHome_.empty()) SetEnvVar("HOME", savedHome_);
  }

  // A disk of 1 MiB on `folder`; false (with the reason in `skipReason_`) where no mount is allowed.
  bool SmallDisk(const fs::path& folder) {
    if (!test::MountSmallDisk(folder, 1 << 20, skipReason_)) return false;
    mounted_.push_back(folder);
    return true;
  }

  std::string savedHome_;
  TempInstall homeDir_, install_;
  fs::path home_;
  std::vector<fs::path> mounted_;
  std::string skipReason_;
};

TEST_F(FullDisk, TheLauncherFilesStayWholeAndAlone) {
  const fs::path root = install_.root() / "disk";
  fs::create_directories(root);
  if (!SmallDisk(root)) QM_SKIP_WITHOUT_PRIVILEGE("no disk of its own here: " << skipReason_);
  GameSettings settings;
  settings.master = 40;
  ASSERT_TRUE(SaveGameSettings(root, settings));
  LauncherState state;
  state.installRoot = root;
  state.selectedGame = 1;
  SaveLauncherState(state);
  const fs::path shortcuts = root / "userdata" / "1" / "config" / "shortcuts.vdf";
  fs::create_directories(shortcuts.parent_path());
  uint32_t appId = 0;
  ASSERT_TRUE(AppendSteamShortcut(shortcuts, "Quillmarch", "/opt/a/launcher", "/opt/a/icon.png", appId));
  // An install on that disk, for Collect logs: its filtered online log beside the raw one.
  fs::create_directories(root / "external" / "7zip");
  fs::create_symlink("/usr/bin/7zz", root / "external" / "7zip" / "7z");
  install_.Write("disk/VERSION", "1.4.0\n");
  std::string log;
  for (int i = 0; i < 2000; ++i) log += "[tw_net] -> ME 76561198000000001 Ann\n";
  install_.Write("disk/logs/tw_net.log", log);
  test::FillDisk(root);
  auto before = Files(root);

  settings.master = 90;
  settings.gfx_backend = std::string(3000, 'v');  // more than any page left
  EXPECT_FALSE(SaveGameSettings(root, settings));
  state.selectedGame = 2;
  SaveLauncherState(state);  // silent by design; the file must simply stay as it was
  EXPECT_FALSE(AppendSteamShortcut(shortcuts, "Quillmarch", "/opt/b/launcher", "/opt/b/icon.png", appId));
  std::string message;
  EXPECT_TRUE(CollectLogs(root, FindCollectLogsPlaces(root), message)) << message;  // the Desktop has room

  EXPECT_EQ(Files(root), before);  // the same files, byte for byte, and no temporary left
  // Room again: the same writes go through.
  fs::remove(root / "filler");
  EXPECT_TRUE(SaveGameSettings(root, settings));
  EXPECT_TRUE(AppendSteamShortcut(shortcuts, "Quillmarch", "/opt/b/launcher", "/opt/b/icon.png", appId));
}

TEST_F(FullDisk, AddToSteamLeavesTheEarlierArtworkWhole) {
  const fs::path steam = home_ / "Steam";
  test::InstallStandInSteam(steam, QM_STAND_IN_STEAM);
  test::RegisterSteamFolder(home_, steam);
  const fs::path config = steam / "userdata" / "1001" / "config";
  fs::create_directories(config);
  if (!SmallDisk(config)) QM_SKIP_WITHOUT_PRIVILEGE("no disk of its own here: " << skipReason_);
  for (const char* art : {"runtime/res/launcher_bg.jpg", "installer/art/capsule.jpg", "installer/art/background.jpg",
                          "installer/art/logo.jpg"})
    install_.Write(art, art);
  const SteamAddInputs inputs = AddToSteamInputs(install_.root());
  const auto add = [&] {
    return AddToSteam(CaptureSteamClientContext(), inputs.displayName, inputs.executable, inputs.icon, inputs.images);
  };
  ASSERT_EQ(add(), "Added to Steam. It is in your library as \"Quillmarch\".");
  ASSERT_EQ(Files(config).size(), 5u);  // the shortcuts file and four images

  install_.Write("installer/art/background.jpg", RandomBytes(64 << 10));  // a new hero that does not fit
  test::FillDisk(config);
  const auto before = Files(config);
  add();
  EXPECT_EQ(Files(config), before);  // the earlier hero stays whole, and no temporary is left
}

TEST_F(FullDisk, CollectedLogsLeaveNoPartOfAnArchive) {
  install_.Write("logs/brawl.log", RandomBytes(2 << 20));  // packs to more than the Desktop holds
  install_.Write("logs/tw_net.log", "[tw_net] Steam running as Ann (76561198000000001)\n");
  if (!SmallDisk(home_ / "Desktop")) QM_SKIP_WITHOUT_PRIVILEGE("no disk of its own here: " << skipReason_);
  std::string message;
  EXPECT_FALSE(CollectLogs(install_.root(), FindCollectLogsPlaces(install_.root()), message));
  EXPECT_EQ(message, "Could not create " + (home_ / "Desktop" / "Quillmarch-logs.zip").string() + ".");
  EXPECT_TRUE(fs::is_empty(home_ / "Desktop"));

  // The staging folder on a full disk: the copies are cut short and left out, so whatever archive
  // comes of it holds no part of a log.
  install_.Write("logs/brawl.log", RandomBytes(64 << 10));
  ASSERT_TRUE(SmallDisk(home_ / ".cache")) << skipReason_;  // the first mount worked
  test::FillDisk(home_ / ".cache");
  CollectLogs(install_.root(), FindCollectLogsPlaces(install_.root()), message);
  const fs::path archive = home_ / "Desktop" / "Quillmarch-logs.zip";
  if (fs::exists(archive)) {
    ProcessSpec spec{"/usr/bin/unzip", {"-Z1", archive.string()}, {}, homeDir_.root() / "listing.txt"};
    ProcessHandle unzip;
    int code = 0;
    ASSERT_TRUE(StartProcess(spec, unzip, code));
    WaitForProcess(unzip);
    const std::string listing = test::ReadAll(homeDir_.root() / "listing.txt");
    EXPECT_EQ(listing.find("brawl.log"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("tw_net.shared.log"), std::string::npos) << listing;
  }
  EXPECT_TRUE(fs::is_empty(home_ / ".cache" / "quillmarch"));
}

TEST_F(FullDisk, AReadOnlyInstallFailsItsWritesAndItsLogsAreStillCollected) {
  GameSettings settings;
  ASSERT_TRUE(SaveGameSettings(install_.root(), settings));
  LauncherState state;
  state.installRoot = install_.root();
  state.selectedGame = 1;
  SaveLauncherState(state);
  ASSERT_TRUE(fs::exists(install_.root() / "launcher.ini"));
  install_.Write("logs/tw_net.log", "[tw_net] -> ME 76561198000000001 Ann\n");
  install_.Write("logs/tw_net.shared.log", "stale, from a run long ago\n");
  std::string error;
  if (!test::MountReadOnly(install_.root(), error)) QM_SKIP_WITHOUT_PRIVILEGE("no mount of its own here: " << error);
  mounted_.push_back(install_.root());
  const auto before = Files(install_.root());

  settings.master = 5;
  EXPECT_FALSE(SaveGameSettings(install_.root(), settings));
  state.selectedGame = 2;
  SaveLauncherState(state);  // silent by design
  std::string message;
  ASSERT_TRUE(CollectLogs(install_.root(), FindCollectLogsPlaces(install_.root()), message)) << message;
  EXPECT_EQ(Files(install_.root()), before);

  // The archive's online log is made from the raw log now, not the stale one beside it.
  ProcessSpec spec{"/usr/bin/unzip",
                   {"-p", (home_ / "Desktop" / "Quillmarch-logs.zip").string(), "logs/tw_net.shared.log"},
                   {},
                   homeDir_.root() / "out.txt"};
  ProcessHandle unzip;
  int code = 0;
  ASSERT_TRUE(StartProcess(spec, unzip, code));
  EXPECT_EQ(WaitForProcess(unzip), 0);
  EXPECT_EQ(test::ReadAll(homeDir_.root() / "out.txt"), "[tw_net] -> ME id-0001\n");
}

}  // namespace
}  // namespace qm
