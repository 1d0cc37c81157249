// The lobby service connection: starting the service from an install, a service that never calls
// back, and the match key.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/catalogue.h"
#include "core/install_state.h"
#include "online/online_session.h"
#include "platform/env.h"
#include "stand_in.h"
#include "temp_install.h"

namespace qm {
namespace {

using test::TempInstall;

std::filesystem::path ServicePath(const TempInstall& install) {
  return install.root() / "runtime" / "build" / ExecutableName("tw_net");
}

// Polls as the frame loop does until the session is back to Disconnected, for at most 20 s.
bool PollUntilDisconnected(OnlineSession& session) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (session.state != Disconnected && std::chrono::steady_clock::now() < deadline) {
    PollLobbyService(session);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return session.state == Disconnected;
}

TEST(LobbyConnection, MissingServiceIsReportedAndNothingStaysOpen) {
  TempInstall install;
  OnlineSession session;
  StartLobbyService(session, ServicePath(install), install.root() / "logs" / "tw_net.log");
  EXPECT_EQ(session.state, Disconnected);
  EXPECT_EQ(session.message, ExecutableName("tw_net") + " is not built (cmake --build <build dir> --target tw_net).");
  EXPECT_TRUE(session.messageIsError);
  EXPECT_EQ(session.listenSocket, kNoSocket);
  EXPECT_EQ(session.serviceProcess.id, 0);
}

TEST(LobbyConnection, ServiceThatEndsWithoutCallingBackMeansNoSteam) {
  TempInstall install;
  // The stand-in game in the service's place (it ends at once), with the libraries it loads.
  test::InstallReadyGame(install, 0);
  std::filesystem::copy_file(test::StandInGamePath(), ServicePath(install),
                             std::filesystem::copy_options::overwrite_existing);
  const auto log = install.Write("logs/tw_net.log", "the last run's log\n");
  UnsetEnvVar("QM_STANDIN_GAME");
  OnlineSession session;
  StartLobbyService(session, ServicePath(install), log);
  EXPECT_EQ(session.state, Starting);
  EXPECT_EQ(session.message, "Starting Steam...");
  ASSERT_TRUE(PollUntilDisconnected(session));
  EXPECT_EQ(session.message, "Steam is not available (is the Steam client running?). Details: logs/tw_net.log");
  EXPECT_TRUE(session.messageIsError);
  EXPECT_EQ(session.listenSocket, kNoSocket);
  // The log was replaced by this run's: what the service was started with.
  const std::string text = test::ReadAll(log);
  EXPECT_EQ(text.find("the last run's log"), std::string::npos);
  EXPECT_NE(text.find("--control"), std::string::npos) << text;
}

TEST(MatchKeys, FromTheBuildStampOrTheExecutablesHash) {
  struct Case {
    const char* name;
    const char* stamp;  // nullptr: no stamp file
    const char* exe;    // nullptr: no executable
    std::string key;
  };
  const std::string longVersion(100, '9');
  const Case cases[] = {
      {"stamp with CR LF", "1.2.3\r\n", "abc", "brawl:v1.2.3"},
      {"stamp with trailing blanks", "2.0 \t\n", "abc", "brawl:v2.0"},
      {"a version with blanks inside", "1.0 beta\t2\n", "abc", "brawl:v1.0_beta_2"},
      {"no stamp", nullptr, "abc", "brawl:e16801510db89efd"},
      {"empty stamp", "\n1.0\n", "abc", "brawl:e16801510db89efd"},
      {"no stamp, no executable", nullptr, nullptr, "brawl:14650fb0739d0383"},
      {"overlong version", longVersion.c_str(), "abc", "brawl:v" + std::string(72, '9')},
  };
  for (const Case& c : cases) {
    TempInstall install;
    const GameEntry& game = kGames[0];
    const auto exe = GameExePath(install.root(), game);
    std::filesystem::create_directories(exe.parent_path());
    if (c.exe) install.Write("runtime/" + std::string(game.buildFolder) + "/" + exe.filename().string(), c.exe);
    if (c.stamp) std::ofstream(BuildStampPath(install.root(), game), std::ios::binary) << c.stamp;
    EXPECT_EQ(MatchKey(game.id, exe), c.key) << c.name;
  }
  EXPECT_EQ(HashFile("/no/such/file"), 1469598103934665603ull);
}

}  // namespace
}  // namespace qm
