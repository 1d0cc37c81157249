// Add to Steam with the packaged Linux clients: several clients side by side, and the Flatpak
// client, whose shortcut must start the launcher outside its sandbox. Against the stand-in flatpak,
// snap and flatpak-spawn commands on the search path and stand-in clients in their data folders.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/steam_client.h"
#include "platform/test_os.h"
#include "steam/add_to_steam.h"
#include "steam/shortcuts_file.h"
#include "temp_install.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

class PackagedSteam : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::weakly_canonical(dir_.root());
    bin_ = home_ / "bin";
    flatpak_ = test::InstallPackagedStandInSteam(home_, bin_, QM_STAND_IN_STEAM, QM_STAND_INS_DIR,
                                                 test::SteamPackage::Flatpak);
    test::RegisterSteamFolder(home_, {});
    path_ = GetEnvVar("PATH").value_or("");
    SetEnvVar("PATH", bin_.string() + ":" + path_);
  }
  void TearDown() override {
    // Every client started here ends by its id, from the records of each client folder.
    for (const fs::path& client : {flatpak_, snap_, native_}) {
      std::istringstream lines(test::ReadAll(client / "ubuntu12_32" / "calls.txt"));
      for (std::string line; std::getline(lines, line);)
        if (line.find("-shutdown") == std::string::npos) test::KillProcess(std::atoll(line.c_str()));
    }
    SetEnvVar("PATH", path_);
    test::UnregisterSteamFolder();
  }
  // The context as a launcher started in this home gets it.
  SteamClientContext Context() const {
    SteamClientContext context = CaptureSteamClientContext();
    context.environment = EnvironmentSnapshot();
    return context;
  }
  static bool RunningWithin(const fs::path& steam, bool expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (IsSteamRunning(steam) != expected && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return IsSteamRunning(steam) == expected;
  }
  // A command's exit code; ended by its id after 20 s (-1).
  static int Run(const std::vector<std::string>& command) {
    ProcessSpec spec;
    spec.program = command.front();
    spec.arguments.assign(command.begin() + 1, command.end());
    ProcessHandle process;
    int error = 0, code = -1;
    if (!StartProcess(spec, process, error)) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ProcessEnded(process, code)) {
      if (std::chrono::steady_clock::now() > deadline) {
        EndProcess(process);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code;
  }

  test::TempInstall dir_;
  fs::path home_, bin_, flatpak_, snap_, native_;
  std::string path_;
};

// The string value of `key` in the first entry of a shortcuts file.
std::string EntryValue(const std::string& file, const std::string& key) {
  const std::string node = std::string(1, '\x01') + key + std::string(1, '\0');
  const size_t at = file.find(node);
  if (at == std::string::npos) return "(none)";
  const size_t start = at + node.size();
  return file.substr(start, file.find('\0', start) - start);
}

// Steam's launch options as separate arguments: split at spaces, double quotes group.
std::vector<std::string> SplitOptions(const std::string& options) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (const char c : options) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

TEST_F(PackagedSteam, OfSeveralClientsTheRunningOneElseTheOneUsedLast) {
  snap_ = test::InstallPackagedStandInSteam(home_, bin_, QM_STAND_IN_STEAM, QM_STAND_INS_DIR, test::SteamPackage::Snap);
  native_ = home_ / ".local" / "share" / "Steam";
  test::InstallStandInSteam(native_, QM_STAND_IN_STEAM);
  // Never run: the first found. Then the one whose bootstrapper logged last.
  EXPECT_EQ(SteamPathFromRegistry(Context()), native_);
  const auto now = fs::file_time_type::clock::now();
  for (const auto& [folder, age] : {std::pair{native_, 60}, {flatpak_, 120}, {snap_, 30}}) {
    fs::create_directories(folder / "logs");
    std::ofstream(folder / "logs" / "bootstrap_log.txt") << "Startup\n";
    fs::last_write_time(folder / "logs" / "bootstrap_log.txt", now - std::chrono::minutes(age));
  }
  EXPECT_EQ(SteamPathFromRegistry(Context()), snap_);

  // The running client wins over the one used last, and each is told apart from the others.
  for (const fs::path& running : {flatpak_, snap_}) {
    RunSteamClient(Context(), running, false);
    ASSERT_TRUE(RunningWithin(running, true)) << running;
    for (const fs::path& other : {flatpak_, snap_, native_}) {
      if (other == running) continue;
      EXPECT_FALSE(IsSteamRunning(other)) << other;
    }
    EXPECT_EQ(SteamPathFromRegistry(Context()), running);
    RunSteamClient(Context(), running, true);
    EXPECT_TRUE(RunningWithin(running, false)) << running;
  }
  EXPECT_EQ(test::ReadAll(bin_ / "snap_calls.txt"), "run steam\nrun steam -shutdown\n");
}

// Of the native and the Snap client, the running Snap one is the one edited, closed and started
// again; the native one is left as it was.
TEST_F(PackagedSteam, TheRunningClientIsTheOneEditedAndRestarted) {
  snap_ = test::InstallPackagedStandInSteam(home_, bin_, QM_STAND_IN_STEAM, QM_STAND_INS_DIR, test::SteamPackage::Snap);
  native_ = home_ / ".local" / "share" / "Steam";
  test::InstallStandInSteam(native_, QM_STAND_IN_STEAM);
  ASSERT_TRUE(test::RemoveAll(flatpak_));
  for (const fs::path& steam : {snap_, native_}) fs::create_directories(steam / "userdata" / "1001" / "config");
  RunSteamClient(Context(), snap_, false);
  ASSERT_TRUE(RunningWithin(snap_, true));

  test::TempInstall install;
  const SteamAddInputs inputs = AddToSteamInputs(install.root());
  EXPECT_EQ(
      AddToSteam(Context(), inputs.displayName, inputs.executable, inputs.icon, inputs.images, std::chrono::seconds(5)),
      "Added to Steam (Steam restarted). It is in your library as \"Quillmarch\".");
  EXPECT_TRUE(ListsLauncher(snap_ / "userdata" / "1001" / "config" / "shortcuts.vdf", inputs.executable,
                            ShortcutStart::Direct, inputs.displayName));
  EXPECT_FALSE(fs::exists(native_ / "userdata" / "1001" / "config" / "shortcuts.vdf"));
  EXPECT_TRUE(RunningWithin(snap_, true));  // started again, detached: its call is recorded by now
  EXPECT_EQ(test::ReadAll(bin_ / "snap_calls.txt"), "run steam\nrun steam -shutdown\nrun steam\n");
  EXPECT_FALSE(fs::exists(native_ / "ubuntu12_32" / "calls.txt"));
}

// The Flatpak client's shortcut runs the launcher on the host through flatpak-spawn, which needs
// the Flatpak portal: without it Steam is left alone and the user learns how to allow it.
TEST_F(PackagedSteam, TheFlatpakClientStartsTheLauncherOnTheHostOnceAllowed) {
  test::TempInstall install;
  install.Write("runtime/build/launcher",
                "#!/bin/sh\nprintf '%s\\n%s\\n' \"$(pwd)\" \"$SteamGameId\" > \"$(dirname \"$0\")/started.txt\"\n");
  fs::permissions(install.root() / "runtime" / "build" / "launcher", fs::perms::owner_all);
  install.Write("runtime/res/icon.png", "icon");
  install.Write("installer/art/background.jpg", "hero");
  const SteamAddInputs inputs = AddToSteamInputs(install.root());
  const fs::path shortcuts = flatpak_ / "userdata" / "1001" / "config" / "shortcuts.vdf";
  fs::create_directories(shortcuts.parent_path());
  RunSteamClient(Context(), flatpak_, false);
  ASSERT_TRUE(RunningWithin(flatpak_, true));

  const std::string refused =
      AddToSteam(Context(), inputs.displayName, inputs.executable, inputs.icon, inputs.images, std::chrono::seconds(5));
  EXPECT_NE(refused.find("flatpak override --user --talk-name=org.freedesktop.Flatpak com.valvesoftware.Steam"),
            std::string::npos)
      << refused;
  EXPECT_TRUE(IsSteamRunning(flatpak_));
  EXPECT_FALSE(fs::exists(shortcuts));

  ASSERT_EQ(Run({(bin_ / "flatpak").string(), "override", "--user", "--talk-name=org.freedesktop.Flatpak",
                 "com.valvesoftware.Steam"}),
            0);
  EXPECT_EQ(
      AddToSteam(Context(), inputs.displayName, inputs.executable, inputs.icon, inputs.images, std::chrono::seconds(5)),
      "Added to Steam (Steam restarted). It is in your library as \"Quillmarch\".");
  const std::string file = test::ReadAll(shortcuts);
  EXPECT_EQ(EntryValue(file, "Exe"), "\"/usr/bin/flatpak-spawn\"");
  const std::string options = EntryValue(file, "LaunchOptions");
  // The sandbox cannot see the install: the icon is beside the artwork, in Steam's own folder.
  const fs::path icon = EntryValue(file, "icon");
  EXPECT_EQ(icon.parent_path(), shortcuts.parent_path() / "grid");
  EXPECT_EQ(test::ReadAll(icon), "icon");

  // Started as the sandboxed client starts it: the program, then the options. On the host it
  // still learns that Steam started it, under the shortcut's game id.
  std::vector<std::string> command = {(bin_ / "flatpak-spawn").string()};
  for (const std::string& word : SplitOptions(options)) command.push_back(word);
  EXPECT_EQ(Run(command), 0) << options;
  const uint64_t gameId = (uint64_t(ShortcutAppId("\"/usr/bin/flatpak-spawn\"", "Quillmarch")) << 32) | 0x02000000u;
  EXPECT_EQ(test::ReadAll(install.root() / "runtime" / "build" / "started.txt"),
            (install.root() / "runtime" / "build").string() + "\n" + std::to_string(gameId) + "\n");
  EXPECT_TRUE(RunningWithin(flatpak_, true));  // started again, detached: its call is recorded by now
  EXPECT_EQ(test::ReadAll(bin_ / "flatpak_calls.txt"),
            "run com.valvesoftware.Steam\n"
            "info --show-permissions com.valvesoftware.Steam\n"
            "override --user --talk-name=org.freedesktop.Flatpak com.valvesoftware.Steam\n"
            "info --show-permissions com.valvesoftware.Steam\n"
            "run com.valvesoftware.Steam -shutdown\n"
            "run com.valvesoftware.Steam\n");
}

}  // namespace
}  // namespace qm
