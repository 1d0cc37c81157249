// The online window in the real launcher: its plain rules, then the window driven by pushed mouse
// and text events, with the session put into each state directly (no service runs here).
#include "online/online_window.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "shell/app.h"
#include "stand_in.h"
#include "temp_install.h"
#include "ui_items.h"
#include "window_driver.h"

namespace qm {
namespace {

using test::FindUiItem;
using test::TempInstall;

TEST(OnlineRules, CodeFieldAndInputDelay) {
  EXPECT_EQ(FormatRoomCode("K7M2QX"), "K7M-2QX");
  EXPECT_EQ(FormatRoomCode("K7M2Q"), "K7M2Q");
  EXPECT_EQ(FormatRoomCode(""), "");
  const std::pair<unsigned, unsigned> chars[] = {{'a', 'A'}, {'z', 'Z'}, {'Q', 'Q'}, {'7', '7'}, {'-', '-'},
                                                 {' ', 0},   {'!', 0},   {'_', 0},   {0xE9, 0},  {0x416, 0}};
  for (const auto& [typed, kept] : chars) EXPECT_EQ(CodeCharFilter(typed), kept) << typed;
  for (const auto& [typed, complete] : std::vector<std::pair<const char*, bool>>{
           {"ABC-DEF", true}, {"ABCDEF", true}, {"ABC-DE", false}, {"ABCDEFG", false}, {"--ABCDEF--", true}})
    EXPECT_EQ(CodeComplete(typed), complete) << typed;
  EXPECT_EQ(NetDelayItem(-1), 0);
  EXPECT_EQ(NetDelayItem(0), 0);
  EXPECT_EQ(NetDelayItem(3), 3);
  EXPECT_EQ(NetDelayValue(0), -1);
  EXPECT_EQ(NetDelayValue(8), 8);
  EXPECT_TRUE(RoomJoinable({"1", "Ann", 1, false}));
  EXPECT_FALSE(RoomJoinable({"1", "Ann", 2, false}));
  EXPECT_FALSE(RoomJoinable({"1", "Ann", 1, true}));
}

void PushText(LauncherApp& app, const char* text) {
  SDL_Event event{};
  event.type = SDL_EVENT_TEXT_INPUT;
  event.text.windowID = SDL_GetWindowID(app.window);
  event.text.text = text;  // a literal: it outlives the event queue
  SDL_PushEvent(&event);
}

bool ClickItem(LauncherApp& app, const char* label, int nth = 0) {
  auto item = FindUiItem(label, nth);
  if (!item) item = test::FindUiItemIn("Online (Steam)", label);  // combos register no label
  if (!item) return false;
  test::Click(app, item->Centre().x, item->Centre().y);
  return true;
}

bool Disabled(const char* label, int nth = 0) {
  const auto item = FindUiItem(label, nth);
  return item && item->disabled;
}

class OnlineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UnsetEnvVar("VADUREZIZUVAZO");
    UnsetEnvVar("TW_NET");
    UnsetEnvVar("TW_NET_PLAYERS");
    UnsetEnvVar("QM_STANDIN_GAME");
    install_.MakeDir("tools");
  }

  // Runs the launcher with the online window open; `step` is called each frame from frame 3 on
  // with a counter of its own, until it returns true.
  bool Run(const std::function<bool(LauncherApp&, int)>& step) {
    int n = 0;
    return test::RunUntil(install_.root(), [&](LauncherApp& app) {
      if (app.framesPresented == 1) {
        test::RecordUiItems();
        app.home.onlineOpen = true;
      }
      if (app.framesPresented < 3) return false;
      return step(app, n++);
    });
  }

  TempInstall install_;
};

TEST_F(OnlineWindowTest, CodeFieldTakesACodeAndJoins) {
  test::InstallReadyGame(install_, 0);  // Enter in the field must join, not also start the game
  bool disabledShort = false, enabledFull = false;
  std::string typed, afterRefused, message;
  bool hostDisabledAfter = false;
  const bool finished = Run([&](LauncherApp& app, int n) {
    switch (n) {
      case 0:
        app.online.state = SignedIn;
        app.online.personaName = "Ann";
        return false;
      case 2:
        return !ClickItem(app, "##code");
      case 4:
        for (const char* c : {"a", "b", "c", "-", "d", "e"}) PushText(app, c);
        return false;
      case 7:
        typed = app.onlineWindow.codeInput;
        disabledShort = Disabled("Join room");
        PushText(app, "f");
        return false;
      case 9:
        enabledFull = !Disabled("Join room");
        PushText(app, "!");
        PushText(app, " ");
        return false;
      case 11:
        afterRefused = app.onlineWindow.codeInput;
        test::SaveScreenshot(app, "online_signed_in_code");
        test::PressKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
        return false;
      case 16:
        message = app.online.message;
        hostDisabledAfter = Disabled("Host public room");
        return true;
      default:
        return false;
    }
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(typed, "ABC-DE");
  EXPECT_TRUE(disabledShort);
  EXPECT_TRUE(enabledFull);
  EXPECT_EQ(afterRefused, "ABC-DEF");
  EXPECT_EQ(message, "Looking for room ABC-DEF...");
  EXPECT_TRUE(hostDisabledAfter) << "a second room request while the first is pending";
  EXPECT_FALSE(std::filesystem::exists(install_.root() / "logs" / "brawl.log")) << "Enter also started the game";
}

TEST_F(OnlineWindowTest, RoomsThatCanOnlyBeWatchedAndAMatchThatNeedsAPlayer) {
  bool joinOpen = false, joinFull = true, joinStarted = true, watchFull = false;
  bool startWithoutPeer = false, startWithPeer = true;
  std::string copied;
  const bool finished = Run([&](LauncherApp& app, int n) {
    OnlineSession& s = app.online;
    switch (n) {
      case 0:
        s.state = SignedIn;
        s.personaName = "Ann";
        for (const char* line : {"LOBBY 11 1 0 Bob", "LOBBY 12 2 0 Cat", "LOBBY 13 1 1 Dan", "LIST_END"})
          HandleLobbyEvent(s, line);
        return false;
      case 3:
        joinOpen = !Disabled("Join", 0);
        joinFull = Disabled("Join", 1);
        joinStarted = Disabled("Join", 2);
        watchFull = !Disabled("Watch", 1);
        test::SaveScreenshot(app, "online_signed_in_rooms");
        for (const char* line : {"HOSTED 109775244000000001 K7M2QX", "ROOM priv K7M2QX", "MEMBER 1 1 Ann", "ROOM_END"})
          HandleLobbyEvent(s, line);
        return false;
      case 6:
        startWithoutPeer = Disabled("Start match");
        test::SaveScreenshot(app, "online_hosting_private");
        ClickItem(app, "Copy");
        for (const char* line : {"ROOM priv K7M2QX", "MEMBER 1 1 Ann", "MEMBER 2 2 Bob", "MEMBER 3 0 Cat", "ROOM_END"})
          HandleLobbyEvent(s, line);
        return false;
      case 9:
        if (char* text = SDL_GetClipboardText()) {
          copied = text;
          SDL_free(text);
        }
        startWithPeer = Disabled("Start match");
        s.state = InRoom;
        HandleLobbyEvent(s, "JOINED 109775244000000001 1");
        return false;
      case 12:
        test::SaveScreenshot(app, "online_in_room");
        return true;
      default:
        return false;
    }
  });
  EXPECT_TRUE(finished);
  EXPECT_TRUE(joinOpen);
  EXPECT_TRUE(joinFull);
  EXPECT_TRUE(joinStarted);
  EXPECT_TRUE(watchFull);
  EXPECT_TRUE(startWithoutPeer);
  EXPECT_FALSE(startWithPeer);
  EXPECT_EQ(copied, "K7M-2QX");
}

TEST_F(OnlineWindowTest, KeyFollowsTheSelectionOnlyWhileDisconnected) {
  test::InstallReadyGame(install_, 1);
  std::string keys[3];
  bool connectForReady = false, connectForNotReady = true;
  const bool finished = Run([&](LauncherApp& app, int n) {
    switch (n) {
      case 1:
        keys[0] = app.online.matchKey;
        connectForNotReady = FindUiItem("Connect to Steam").has_value();
        test::SaveScreenshot(app, "online_disconnected_not_set_up");
        app.state.selectedGame = 1;
        return false;
      case 3:
        keys[1] = app.online.matchKey;
        connectForReady = FindUiItem("Connect to Steam").has_value();
        test::SaveScreenshot(app, "online_disconnected");
        app.online.state = SignedIn;
        app.state.selectedGame = 2;
        return false;
      case 5:
        keys[2] = app.online.matchKey;
        return true;
      default:
        return false;
    }
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(keys[0].substr(0, 6), "brawl:");
  EXPECT_EQ(keys[1].substr(0, 6), "pplus:");
  EXPECT_EQ(keys[2], keys[1]);
  EXPECT_FALSE(connectForNotReady);
  EXPECT_TRUE(connectForReady);
}

TEST_F(OnlineWindowTest, NetcodeChoicesAreSavedAtOnce) {
  std::string afterMode, afterDelay, afterAuto;
  auto line = [&](const char* key) {
    const std::string text = test::ReadAll(install_.root() / "settings.ini");
    const size_t at = text.find(std::string(key) + "=");
    return at == std::string::npos ? std::string() : text.substr(at, text.find("\r\n", at) - at);
  };
  const bool finished = Run([&](LauncherApp& app, int n) {
    switch (n) {
      case 0:
        app.online.state = SignedIn;
        return false;
      case 2:
        return !ClickItem(app, "Netcode");
      case 7:
        return !ClickItem(app, "Rollback (lowest input lag)");
      case 12:
        afterMode = line("net_mode");
        return !ClickItem(app, "Input delay");
      case 17:
        return !ClickItem(app, "3 frames");
      case 22:
        afterDelay = line("net_delay");
        return !ClickItem(app, "Input delay");
      case 27:
        return !ClickItem(app, "Auto (from the ping)");
      case 32:
        afterAuto = line("net_delay");
        return true;
      default:
        return false;
    }
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(afterMode, "net_mode=rollback");
  EXPECT_EQ(afterDelay, "net_delay=3");
  EXPECT_EQ(afterAuto, "net_delay=auto");
}

TEST_F(OnlineWindowTest, AMatchStartPlaysTheOnlineGameWithItsRole) {
  test::InstallReadyGame(install_, 0);
  SetEnvVar("QM_STANDIN_GAME", "solo");
  int selectedAfter = -1;
  std::optional<std::string> netAfter;
  const bool finished = Run([&](LauncherApp& app, int n) {
    if (n == 0) {
      // The match was made for game 0 and another card is selected now.
      app.onlineWindow.onlineGame = 0;
      app.online.state = InRoom;
      app.state.selectedGame = 1;
      HandleLobbyEvent(app.online, "GO host 76561198000000002 3");
      return false;
    }
    if (n < 2 || app.state.gameProcess.id != 0) return false;
    selectedAfter = app.state.selectedGame;
    netAfter = GetEnvVar("TW_NET");
    return true;
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(selectedAfter, 0);
  EXPECT_FALSE(netAfter) << "TW_NET stays for the next offline start";
  const std::string log = test::ReadAll(install_.root() / "logs" / "brawl.log");
  EXPECT_NE(log.find("TW_NET=host"), std::string::npos) << log;
  EXPECT_NE(log.find("TW_NET_PLAYERS=3"), std::string::npos) << log;
}

TEST_F(OnlineWindowTest, AMatchStartThatStartsNoGameEndsTheSession) {
  std::optional<std::string> netAfter;
  OnlineSession after;
  bool open = false;
  const bool finished = Run([&](LauncherApp& app, int n) {
    if (n == 0) {
      app.onlineWindow.onlineGame = 0;  // not set up
      app.online.state = InRoom;
      app.home.onlineOpen = false;
      HandleLobbyEvent(app.online, "GO join 76561198000000001");
      return false;
    }
    if (n < 3) return false;
    netAfter = GetEnvVar("TW_NET");
    after = app.online;
    open = app.home.onlineOpen;
    test::SaveScreenshot(app, "online_match_not_started");
    return true;
  });
  EXPECT_TRUE(finished);
  EXPECT_FALSE(netAfter);
  EXPECT_EQ(after.state, Disconnected);
  EXPECT_TRUE(after.messageIsError);
  EXPECT_EQ(after.message.rfind("The match could not start. Super Smash Bros. Brawl: Set up: needs ", 0), 0u)
      << after.message;
  EXPECT_TRUE(open);
  EXPECT_FALSE(std::filesystem::exists(install_.root() / "logs" / "brawl.log"));
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Signing in for real: the window starts tw_net from the install, tw_net calls back and signs in
// to the stand-in Steam hub, and a room is hosted. The Windows run under Wine names the folder with
// tw_net and its Steam library and the hub to use; elsewhere the end-to-end match covers this.
TEST_F(OnlineWindowTest, SignsInThroughTheLobbyServiceAndHosts) {
  const auto serviceDir = GetEnvVar("QM_TEST_TW_NET_DIR");
  if (!serviceDir || !GetEnvVar("QM_STEAM_HUB")) GTEST_SKIP() << "no stand-in Steam hub given";
  test::InstallReadyGame(install_, 0);
  const std::filesystem::path build = install_.root() / "runtime" / "build";
  for (const auto& entry : std::filesystem::directory_iterator(test::TempInstall::Path(*serviceDir)))
    if (entry.path().extension() == ".dll" || entry.path().filename() == ExecutableName("tw_net"))
      std::filesystem::copy_file(entry.path(), build / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  std::string name, message;
  int hostedState = 0, clickedAt = -100;
  const bool finished = Run([&](LauncherApp& app, int n) {
    if (n == 1) return !ClickItem(app, "Connect to Steam");
    if (n < 4) return false;
    if (app.online.state == Disconnected) {
      message = app.online.message;
      return true;
    }
    if (app.online.state == SignedIn && n >= clickedAt + 6) {  // a click takes a few frames to count
      name = app.online.personaName;
      if (ClickItem(app, "Host public room")) clickedAt = n;
    }
    if (app.online.state == Hosting) {
      hostedState = app.online.state;
      message = app.online.message;
      test::SaveScreenshot(app, "online_hosting_public_wine");
      return true;
    }
    return false;
  });
  EXPECT_TRUE(finished) << message << "\n" << test::ReadAll(install_.root() / "logs" / "tw_net.log");
  EXPECT_EQ(name, GetEnvVar("QM_STEAM_NAME").value_or("Player"));
  EXPECT_EQ(hostedState, Hosting) << message;
  EXPECT_EQ(message, "Room open. Waiting for a player to join...");
}

}  // namespace
}  // namespace qm
