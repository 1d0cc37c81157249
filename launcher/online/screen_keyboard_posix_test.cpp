// Steam's on-screen keyboard on a Steam Deck: SDL's X11 driver asks Steam for it (a steam:// URL
// through xdg-open) whenever text input starts while Steam's Deck variable is set, so the launcher
// must start text input only while the room-code field has focus. Runs the launcher on a private
// Xvfb, with a stand-in xdg-open that records each URL as Steam's handler would receive it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/test_os.h"
#include "shell/app.h"
#include "temp_install.h"
#include "ui_items.h"
#include "window_driver.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

TEST(ScreenKeyboard, AskedForOnlyWhileTheRoomCodeFieldHasFocus) {
  const fs::path xvfb = FindOnSearchPath("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  test::TempInstall install, bin;
  install.MakeDir("tools");
  const fs::path requests = bin.root() / "requests.txt";
  bin.Write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + requests.string() + "'\n");
  fs::permissions(bin.root() / "xdg-open", fs::perms::owner_all);

  // A display of its own, ended by its id.
  const std::string display = ":" + std::to_string(200 + ::getpid() % 700);
  ProcessSpec spec;
  spec.program = xvfb;
  spec.arguments = {display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
  ProcessHandle server;
  int error = 0;
  ASSERT_TRUE(StartProcess(spec, server, error)) << error;
  const fs::path socket = "/tmp/.X11-unix/X" + display.substr(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(socket) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(socket));

  const std::string path = GetEnvVar("PATH").value_or("");
  const std::optional<std::string> oldDisplay = GetEnvVar("DISPLAY");
  SetEnvVar("PATH", bin.root().string() + ":" + path);
  SetEnvVar("DISPLAY", display);
  SetEnvVar("SteamDeck", "1");
  std::string atStart, afterOpen, afterFocus, afterLeave;
  int n = 0;
  const bool finished = test::RunUntil(
      install.root(),
      [&](LauncherApp& app) {
        if (app.framesPresented == 1) test::RecordUiItems();
        if (app.framesPresented < 3) return false;
        switch (n++) {
          case 0:
            atStart = test::ReadAll(requests);
            app.home.onlineOpen = true;  // opens disconnected, on the selected game
            return false;
          case 1:
            app.online.state = SignedIn;
            app.online.personaName = "Ann";
            return false;
          case 6:
            afterOpen = test::ReadAll(requests);
            if (const auto field = test::FindUiItem("##code")) test::Click(app, field->Centre().x, field->Centre().y);
            return false;
          case 12:
            afterFocus = test::ReadAll(requests);
            test::SaveScreenshot(app, "online_code_field_deck_keyboard");
            test::PressKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);  // leaves the field
            return false;
          case 18:
            afterLeave = test::ReadAll(requests);
            return true;
          default:
            return false;
        }
      },
      1500, 0, "x11");
  UnsetEnvVar("SteamDeck");
  SetEnvVar("PATH", path);
  if (oldDisplay) SetEnvVar("DISPLAY", *oldDisplay);
  else UnsetEnvVar("DISPLAY");
  EndProcess(server);

  EXPECT_TRUE(finished);
  EXPECT_EQ(atStart, "") << "a keyboard at start";
  EXPECT_EQ(afterOpen, "") << "a keyboard when the online window opened";
  EXPECT_EQ(afterFocus, "steam://open/keyboard?XPosition=0&YPosition=0&Width=0&Height=0&Mode=0\n");
  EXPECT_EQ(afterLeave, afterFocus + "steam://close/keyboard\n");
  std::printf("Keyboard requests as Steam's URL handler got them:\n%s", afterLeave.c_str());
}

}  // namespace
}  // namespace qm
