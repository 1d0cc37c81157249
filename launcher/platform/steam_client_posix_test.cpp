// Where the Linux client is looked for, and which processes count as this user's running client.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/steam_client.h"
#include "platform/test_os.h"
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
      {{".local/share/Steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam"}, false, ".local/share/Steam"},
      {{".var/app/com.valvesoftware.Steam/.local/share/Steam"},
       false,
       ".var/app/com.valvesoftware.Steam/.local/share/Steam"},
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

  if (!test::RunningAsRoot()) GTEST_SKIP() << "starting a process as another user needs root";
  const long long other = test::StartAsOtherUser(client_);
  ASSERT_NE(other, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time to exec under its name
  EXPECT_FALSE(IsSteamRunning());
  test::KillProcess(other);
  ProcessHandle otherHandle{other, 0};
  WaitForProcess(otherHandle);
}

}  // namespace
}  // namespace qm
