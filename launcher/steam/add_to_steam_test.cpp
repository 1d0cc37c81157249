// Add to Steam against the stand-in Steam client: a real client program, shut down and started
// again through the platform, with its process found by name as the system lists it.
#include "steam/add_to_steam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/steam_client.h"
#include "platform/test_os.h"
#include "steam/shortcuts_file.h"
#include "temp_install.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::TempInstall;

constexpr const char* kAdded = "Added to Steam. It is in your library as \"Quillmarch\".";
constexpr const char* kRestarted = "Added to Steam (Steam restarted). It is in your library as \"Quillmarch\".";
constexpr const char* kListed = "Already in Steam: it is in your library as \"Quillmarch\".";
constexpr const char* kNoAccount = "No Steam account found on this PC (sign in to Steam once first).";

struct Call {
  long long pid = 0;
  std::string cwd, arguments;
};

class AddToSteamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UnsetEnvVar("QM_STANDIN_STEAM");
    steam_ = fs::weakly_canonical(dir_.root()) / "Steam";
    client_ = test::InstallStandInSteam(steam_, QM_STAND_IN_STEAM);
    test::RegisterSteamFolder(dir_.root() / "home", steam_);
    // The install's art, and an icon.
    install_.Write("runtime/res/launcher_bg.jpg", "portrait");
    install_.Write("installer/art/capsule.jpg", "capsule");
    install_.Write("installer/art/background.jpg", "hero");
    install_.Write("installer/art/logo.jpg", "logo");
    inputs_ = AddToSteamInputs(install_.root());
  }
  void TearDown() override {
    // The clients started again by Add to Steam end by their ids; the one the test ran is its own.
    for (const Call& call : Calls())
      if (call.arguments.empty() && call.pid != running_.id) test::KillProcess(call.pid);
    if (running_.id != 0) {
      test::KillProcess(running_.id);
      WaitForProcess(running_);
    }
    test::UnregisterSteamFolder();
    UnsetEnvVar("QM_STANDIN_STEAM");
  }

  // A client that does not close is given 3 s here (the launcher gives it 30).
  std::string Run() { return RunWith(CaptureSteamClientContext()); }
  std::string RunWith(const SteamClientContext& context) {
    return AddToSteam(context, inputs_.displayName, inputs_.executable, inputs_.icon, inputs_.images,
                      std::chrono::seconds(3));
  }

  fs::path Account(const std::string& name) {
    fs::create_directories(steam_ / "userdata" / name);
    return steam_ / "userdata" / name;
  }

  // The client as the user left it running.
  void StartSteam(const std::string& behaviour) {
    SetEnvVar("QM_STANDIN_STEAM", behaviour);
    ProcessSpec spec;
    spec.program = client_;
    int error = 0;
    ASSERT_TRUE(StartProcess(spec, running_, error)) << error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!IsSteamRunning() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(IsSteamRunning());
    ASSERT_EQ(WaitForCalls(1).size(), 1u);  // its own record comes before any request's
  }

  // Every start of the client, from its record.
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    std::istringstream lines(test::ReadAll(client_.parent_path() / "calls.txt"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Call call;
      std::istringstream words(line);
      words >> call.pid;
      std::getline(words, call.arguments);
      const size_t cwd = call.arguments.find(" cwd=");
      const size_t end = call.arguments.find(" -shutdown");
      call.cwd = call.arguments.substr(cwd + 5, end == std::string::npos ? std::string::npos : end - cwd - 5);
      call.arguments = end == std::string::npos ? "" : "-shutdown";
      calls.push_back(call);
    }
    return calls;
  }

  // Waits (up to 10 s) for the client to have been started `count` times.
  std::vector<Call> WaitForCalls(size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Calls().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Calls();
  }

  TempInstall dir_, install_;
  fs::path steam_, client_;
  SteamAddInputs inputs_;
  ProcessHandle running_;
};

TEST_F(AddToSteamTest, NotInstalled) {
  test::RegisterSteamFolder(dir_.root() / "home", {});
  EXPECT_EQ(Run(), "Steam is not installed.");
  test::RegisterSteamFolder(dir_.root() / "home", dir_.root() / "Nowhere");
  EXPECT_EQ(Run(), "Steam is not installed.");
}

TEST_F(AddToSteamTest, EveryAccountGetsTheShortcutAndArtworkWithoutTouchingSteam) {
  const fs::path a = Account("1001"), b = Account("1002");
  Account("0");
  Account("anonymous");
  std::ofstream(steam_ / "userdata" / "notes.txt") << "not an account";
  EXPECT_EQ(Run(), kAdded);
  uint32_t id = 0;
  for (const fs::path& account : {a, b}) {
    ASSERT_TRUE(AppendSteamShortcut(account / "config" / "shortcuts.vdf", "Quillmarch", inputs_.executable,
                                    inputs_.icon, id));  // already listed: true, and the id
    const fs::path grid = account / "config" / "grid";
    EXPECT_EQ(test::ReadAll(grid / (std::to_string(id) + "_hero.jpg")), "hero");
    EXPECT_EQ(test::ReadAll(grid / (std::to_string(id) + "_logo.jpg")), "logo");
    EXPECT_EQ(test::ReadAll(grid / (std::to_string(id) + ".jpg")), "capsule");
    EXPECT_EQ(test::ReadAll(grid / (std::to_string(id) + "p.jpg")), "portrait");
  }
  EXPECT_FALSE(fs::exists(steam_ / "userdata" / "0" / "config"));
  EXPECT_FALSE(fs::exists(steam_ / "userdata" / "anonymous" / "config"));
  EXPECT_TRUE(Calls().empty());  // not running: neither shut down nor started

  // Again: the shortcut is found and the artwork copied over what is there, with Steam left alone.
  const std::string shortcuts = test::ReadAll(a / "config" / "shortcuts.vdf");
  std::ofstream(a / "config" / "grid" / (std::to_string(id) + "_hero.jpg")) << "edited";
  EXPECT_EQ(Run(), kListed);
  EXPECT_EQ(test::ReadAll(a / "config" / "shortcuts.vdf"), shortcuts);
  EXPECT_EQ(test::ReadAll(a / "config" / "grid" / (std::to_string(id) + "_hero.jpg")), "hero");
}

TEST_F(AddToSteamTest, RunningSteamIsClosedFirstAndStartedAgain) {
  const fs::path account = Account("1001");
  StartSteam("close=700");
  EXPECT_EQ(Run(), kRestarted);
  EXPECT_TRUE(fs::exists(account / "config" / "shortcuts.vdf"));
  const std::vector<Call> calls = WaitForCalls(3);
  ASSERT_EQ(calls.size(), 3u) << test::ReadAll(client_.parent_path() / "calls.txt");
  EXPECT_EQ(calls[1].arguments, "-shutdown") << test::ReadAll(client_.parent_path() / "calls.txt");
  EXPECT_EQ(calls[2].arguments, "");
  EXPECT_EQ(fs::path(calls[2].cwd), steam_);  // the client starts from its own folder
  int code = 0;
  EXPECT_TRUE(ProcessEnded(running_, code));  // the one the user ran closed on request
}

TEST_F(AddToSteamTest, RunningSteamWithoutAccountsIsStartedAgainAll) {
  StartSteam("close=100");
  EXPECT_EQ(Run(), kNoAccount);
  EXPECT_EQ(WaitForCalls(3).size(), 3u);
}

TEST_F(AddToSteamTest, SteamThatDoesNotCloseIsLeftRunningAndNothingChanges) {
  const fs::path account = Account("1001");
  StartSteam("refuse");
  EXPECT_EQ(Run(), "Steam did not close. Close Steam yourself, then press Add to Steam again.");
  EXPECT_TRUE(IsSteamRunning());
  int code = 0;
  EXPECT_FALSE(ProcessEnded(running_, code));  // the very client the user ran
  EXPECT_FALSE(fs::exists(account / "config" / "shortcuts.vdf"));
  const std::vector<Call> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);  // the running client and the shutdown request; no new start
  EXPECT_EQ(calls[1].arguments, "-shutdown");
}

// Steam is never closed where it runs the launcher's session, nor where there is nothing to add.
TEST_F(AddToSteamTest, SteamStaysOpenInItsOwnSessionAndWhereEveryAccountListsTheLauncher) {
  const fs::path shortcuts = Account("1001") / "config" / "shortcuts.vdf";
  StartSteam("close=100");
  for (const char* variable : {"SteamGameId=12", "XDG_CURRENT_DESKTOP=gamescope"}) {
    SteamClientContext context = CaptureSteamClientContext();
    context.environment.emplace_back(variable);
    const std::string note = SteamSessionNote(SteamSessionOf(context.environment));
    EXPECT_FALSE(note.empty()) << variable;
    EXPECT_EQ(RunWith(context), note);
  }
  EXPECT_FALSE(fs::exists(shortcuts));
  uint32_t id = 0;
  ASSERT_TRUE(AppendSteamShortcut(shortcuts, "Quillmarch", inputs_.executable, inputs_.icon, id));
  EXPECT_EQ(Run(), kListed);
  EXPECT_EQ(test::ReadAll(shortcuts.parent_path() / "grid" / (std::to_string(id) + "_hero.jpg")), "hero");
  EXPECT_EQ(Calls().size(), 1u);  // the client the user ran, never asked to close
  int code = 0;
  EXPECT_FALSE(ProcessEnded(running_, code));
}

// The client is started again as the user started the launcher: without the variables the
// launcher set for a game, a hosted run's or Steam's own.
TEST_F(AddToSteamTest, TheClientStartsAgainWithTheLaunchersStartEnvironmentCleaned) {
  Account("1001");
  StartSteam("close=100");
  SteamClientContext context = CaptureSteamClientContext();
  for (const char* extra : {"TW_WATCHDOG=0", "VADUREZIZUVAZO=1", "STEAM_COMPAT_DATA_PATH=/x", "QM_USER_CHOICE=kept"})
    context.environment.emplace_back(extra);
  EXPECT_EQ(RunWith(context), kRestarted);
  ASSERT_EQ(WaitForCalls(3).size(), 3u);
  const fs::path written = client_.parent_path() / "environment.txt";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (test::ReadAll(written).find("QM_USER_CHOICE=kept\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string environment = "\n" + test::ReadAll(written);
  EXPECT_NE(environment.find("\nQM_USER_CHOICE=kept\n"), std::string::npos) << environment;
  for (const char* gone : {"\nTW_WATCHDOG=", "\nVADUREZIZUVAZO=", "\nSTEAM_COMPAT_DATA_PATH="})
    EXPECT_EQ(environment.find(gone), std::string::npos) << gone;
}

// The client holds the shortcuts it read at start and writes them back at exit, as Steam does:
// why Add to Steam must close it before writing.
TEST_F(AddToSteamTest, TheClientWritesItsShortcutsBackAtExit) {
  const fs::path kept = Account("1001") / "config" / "shortcuts.vdf";
  const fs::path damaged = Account("1002") / "config" / "shortcuts.vdf";
  fs::create_directories(kept.parent_path());
  fs::create_directories(damaged.parent_path());
  uint32_t id = 0;
  ASSERT_TRUE(AppendSteamShortcut(kept, "Other game", inputs_.executable, inputs_.icon, id));
  const std::string before = test::ReadAll(kept);
  std::ofstream(damaged, std::ios::binary) << "damaged";
  StartSteam("close=50");
  ASSERT_TRUE(
      AppendSteamShortcut(kept, "Quillmarch", install_.root() / "elsewhere", inputs_.icon, id));  // behind its back
  ASSERT_NE(test::ReadAll(kept), before);
  ProcessSpec shutdown;
  shutdown.program = client_;
  shutdown.arguments = {"-shutdown"};
  ProcessHandle request;
  int error = 0;
  ASSERT_TRUE(StartProcess(shutdown, request, error)) << error;
  EXPECT_EQ(WaitForProcess(request), 0);  // the request ends at once
  int code = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ProcessEnded(running_, code) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(code, 0) << "the client did not close on request";
  EXPECT_EQ(test::ReadAll(kept), before);
  EXPECT_EQ(test::ReadAll(damaged), std::string("\0shortcuts\0\x08\x08", 13));
}

TEST_F(AddToSteamTest, ArtworkWithoutExtensionAndMissingArtwork) {
  const fs::path account = Account("1001");
  inputs_.images = {{install_.Write("art/hero", "plain"), "_hero"}, {install_.root() / "art" / "gone.jpg", "_logo"}};
  EXPECT_EQ(Run(), kAdded);
  uint32_t id = 0;
  AppendSteamShortcut(account / "config" / "shortcuts.vdf", "Quillmarch", inputs_.executable, inputs_.icon, id);
  EXPECT_EQ(test::ReadAll(account / "config" / "grid" / (std::to_string(id) + "_hero")), "plain");
  EXPECT_FALSE(fs::exists(account / "config" / "grid" / (std::to_string(id) + "_logo.jpg")));
}

TEST_F(AddToSteamTest, DamagedAccountIsSkippedAndTheOthersCount) {
  const fs::path bad = Account("1001"), good = Account("1002");
  fs::create_directories(bad / "config");
  std::ofstream(bad / "config" / "shortcuts.vdf", std::ios::binary) << "damaged";
  EXPECT_EQ(Run(), kAdded);
  EXPECT_EQ(test::ReadAll(bad / "config" / "shortcuts.vdf"), "damaged");
  EXPECT_FALSE(fs::exists(bad / "config" / "grid"));
  EXPECT_TRUE(fs::exists(good / "config" / "shortcuts.vdf"));
  // Only damaged accounts: none counts.
  ASSERT_TRUE(test::RemoveAll(good));
  EXPECT_EQ(Run(), kNoAccount);
}

TEST_F(AddToSteamTest, WorkerStoresItsMessageAndTheExitWaitsForIt) {
  Account("1001");
  StartSteam("close=1500");
  auto status = std::make_shared<SteamAddStatus>();
  StartAddToSteam(status, install_.root());
  // The worker goes by the environment of the press, whatever the UI thread changes afterwards.
  SetEnvVar("HOME", (dir_.root() / "elsewhere").string());
  EXPECT_TRUE(status->busy);
  StartAddToSteam(status, install_.root());  // a second press while busy starts nothing
  EXPECT_FALSE(WaitForAddToSteam(*status, std::chrono::milliseconds(200)));
  EXPECT_TRUE(WaitForAddToSteam(*status, std::chrono::seconds(30)));
  std::lock_guard<std::mutex> guard(status->lock);
  EXPECT_EQ(status->text, kRestarted);
  EXPECT_EQ(WaitForCalls(3).size(), 3u);
  test::RegisterSteamFolder(dir_.root() / "home", steam_);
}

}  // namespace
}  // namespace qm
