// Where the Linux client is looked for, and which processes count as this user's running client.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/steam_client.h"
#include "platform/test_os.h"
#include "privilege.h"
#include "temp_install.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

TEST(SteamClientPosix, FolderFromTheRegistryFileElseTheUsualPlaces) {
  struct Case {
    std::vector<const char*> folders;  // made under the home folder
    bool registry;                     // registry.vdf names "Registered"
    const char* expected;              // relative to the home folder; "" for none
  } cases[] = {
      {{".steam/steam", ".local/share/Steam", "Registered"}, true, "Registered"},
      {{".local/share/Steam"}, true, ".local/share/Steam"},  // registered, but gone since
      {{".steam/steam", ".local/share/Steam"}, false, ".steam/steam"},
      // Without flatpak to start it, the Flatpak client's data is no client (the packaged clients
      // with their commands are tested with Add to Steam).
      {{".local/share/Steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam"}, false, ".local/share/Steam"},
      {{".var/app/com.valvesoftware.Steam/.local/share/Steam"}, false, ""},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    test::TempInstall home;
    for (const char* folder : c.folders) fs::create_directories(home.root() / folder);
    test::RegisterSteamFolder(home.root(), c.registry ? home.root() / "Registered" : fs::path());
    EXPECT_EQ(SteamPathFromRegistry(CaptureSteamClientContext()), *c.expected ? home.root() / c.expected : fs::path())
        << c.expected;
    test::UnregisterSteamFolder();
  }
}

class SteamProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied where another user may run it.
    client_ = test::InstallStandInSteam(folder_.root() / "Steam", QM_STAND_IN_STEAM);
    fs::permissions(folder_.root(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  static bool RunningWithin(bool expected, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (IsSteamRunning() != expected && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return IsSteamRunning() == expected;
  }
  test::TempInstall folder_;
  fs::path client_;
};

TEST_F(SteamProcesses, OnlyThisUsersLiveClientCounts) {
  ASSERT_FALSE(IsSteamRunning());
  ProcessHandle own;
  int error = 0;
  ASSERT_TRUE(StartProcess({client_, {}, {}, {}}, own, error));
  EXPECT_TRUE(RunningWithin(true, 10));
  // Ended but not yet collected by its parent: a zombie is no running client.
  test::KillProcess(own.id);
  EXPECT_TRUE(RunningWithin(false, 10));
  WaitForProcess(own);

  if (!test::RunningAsRoot()) QM_SKIP_WITHOUT_PRIVILEGE("starting a process as another user needs root");
  const long long other = test::StartAsOtherUser(client_);
  ASSERT_NE(other, 0);
  // Once it runs under the client's name, it still is not this user's client.
  const std::string comm = "/proc/" + std::to_string(other) + "/comm";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (test::ReadAll(comm) != "steam\n" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(test::ReadAll(comm), "steam\n");
  EXPECT_FALSE(IsSteamRunning());
  test::KillProcess(other);
  ProcessHandle otherHandle{other, 0};
  WaitForProcess(otherHandle);
}

// The Flatpak client is found in its data folder and started and shut down through flatpak, never
// through the steam.sh inside it (that would start a second client outside the sandbox).
TEST_F(SteamProcesses, TheFlatpakClientGoesThroughFlatpak) {
  test::TempInstall home;
  const fs::path bin = home.root() / "bin";
  const fs::path steam = test::InstallPackagedStandInSteam(home.root(), bin, QM_STAND_IN_STEAM, QM_STAND_INS_DIR,
                                                           test::SteamPackage::Flatpak);
  test::RegisterSteamFolder(home.root(), {});
  const std::string path = GetEnvVar("PATH").value_or("");
  SetEnvVar("PATH", bin.string() + ":" + path);
  const SteamClientContext context = CaptureSteamClientContext();
  SetEnvVar("PATH", path);
  EXPECT_EQ(SteamPathFromRegistry(context), steam);
  RunSteamClient(context, steam, false);
  EXPECT_TRUE(RunningWithin(true, 10));
  RunSteamClient(context, steam, true);
  const bool closed = RunningWithin(false, 10);
  EXPECT_TRUE(closed);
  EXPECT_EQ(test::ReadAll(bin / "flatpak_calls.txt"),
            "run com.valvesoftware.Steam\nrun com.valvesoftware.Steam -shutdown\n");
  // A client that did not close is ended by its id (its record, the first, begins with it).
  if (!closed) test::KillProcess(std::atoll(test::ReadAll(steam / "ubuntu12_32" / "calls.txt").c_str()));
  test::UnregisterSteamFolder();
}

}  // namespace
}  // namespace qm
