// What the start environment says about Steam, and what the restarted client gets of it.
#include "steam/steam_environment.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(SteamEnvironment, SessionFromTheStartEnvironment) {
  struct Case {
    std::vector<std::string> environment;
    SteamSession expected;
  } cases[] = {
      {{"HOME=/home/a", "XDG_CURRENT_DESKTOP=KDE"}, SteamSession::None},
      {{"SteamGameId=12345678901234567890"}, SteamSession::StartedBySteam},
      {{"SteamAppId=0", "SteamGameId="}, SteamSession::StartedBySteam},
      {{"SteamGameId="}, SteamSession::None},  // set empty: not Steam's
      {{"XDG_CURRENT_DESKTOP=gamescope", "SteamGameId=1"}, SteamSession::GameMode},
      {{"GAMESCOPE_WAYLAND_DISPLAY=gamescope-0"}, SteamSession::GameMode},
  };
  // The first variable is streamed into the message, so a failing case can be identified.
  for (const Case& c : cases) EXPECT_EQ(SteamSessionOf(c.environment), c.expected) << c.environment.front();
}

TEST(SteamEnvironment, TheClientStartsWithoutWhatSteamOrTheLauncherAdded) {
  const std::vector<std::string> started = {
      "HOME=/home/a",
      "PATH=/usr/bin",
      "TW_WATCHDOG=0",
      "TW_NET=host",
      "VADUREZIZUVAZO=1",
      "VADUREZIZUVAZO_MODE=bigpicture",
      "SteamGameId=9",
      "SteamAppId=0",
      "SteamOverlayGameId=9",
      "SteamClientLaunch=1",
      "STEAM_COMPAT_DATA_PATH=/x",
      "ENABLE_VK_LAYER_VALVE_steam_overlay_1=1",
      "LD_PRELOAD=/s/ubuntu12_32/gameoverlayrenderer.so:/s/ubuntu12_64/gameoverlayrenderer.so:/opt/mine.so",
      "=C:=C:\\Games",
      "TWX=kept",
  };
  // Kept entries keep their input order. LD_PRELOAD keeps only /opt/mine.so, in its original
  // place. "=C:=C:\\Games" survives under the name "=C:", and "TWX" survives because it lacks the
  // underscore.
  EXPECT_EQ(SteamClientEnvironment(started),
            (std::vector<std::string>{"HOME=/home/a", "PATH=/usr/bin", "LD_PRELOAD=/opt/mine.so", "=C:=C:\\Games",
                                      "TWX=kept"}));
  // Steam's overlay alone: no LD_PRELOAD at all.
  EXPECT_TRUE(SteamClientEnvironment({"LD_PRELOAD=/s/ubuntu12_64/gameoverlayrenderer.so"}).empty());
}

}  // namespace
}  // namespace qm
