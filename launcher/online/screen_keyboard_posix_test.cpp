// Steam's on-screen keyboard on a Steam Deck: SDL's X11 driver asks Steam for it (a steam:// URL
// through xdg-open) whenever text input starts while Steam's Deck variable is set, so the launcher
// must start text input only while the room-code field has focus. Runs the launcher on a private
// Xvfb, with a stand-in xdg-open that records each URL as Steam's handler would receive it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <random>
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

// A private X display, ended by its id, and the variables the test sets, put back.
struct DeckDisplay {
  ProcessHandle server;
  std::string path = GetEnvVar("PATH").value_or("");
  std::optional<std::string> display = GetEnvVar("DISPLAY");
  ~DeckDisplay() {
    if (server.id != 0) EndProcess(server);
    UnsetEnvVar("SteamDeck");
    SetEnvVar("PATH", path);
    if (display) {
      SetEnvVar("DISPLAY", *display);
    } else {
      UnsetEnvVar("DISPLAY");
    }
  }
};

TEST(ScreenKeyboard, AskedForOnlyWhileTheRoomCodeFieldHasFocus) {
  const fs::path xvfb = FindOnSearchPath("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  test::TempInstall install, bin;
  install.MakeDir("tools");
  const fs::path requests = bin.root() / "requests.txt";
  bin.Write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + requests.string() + "'\n");
  fs::permissions(bin.root() / "xdg-open", fs::perms::owner_all);

  DeckDisplay deck;
  int number = 200 + int(std::random_device{}() % 700);  // the first free display from a spread start
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
         fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
    ++number;
  const std::string display = ":" + std::to_string(number);
  ProcessSpec spec;
  spec.program = xvfb;
  spec.arguments = {display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
  int error = 0;
  ASSERT_TRUE(StartProcess(spec, deck.server, error)) << error;
  const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(socket) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(socket));
  SetEnvVar("PATH", bin.root().string() + ":" + deck.path);
  SetEnvVar("DISPLAY", display);
  SetEnvVar("SteamDeck", "1");

  // SDL hands each request to xdg-open in the background: the steps wait for each to arrive.
  const std::string open = "steam://open/keyboard?XPosition=0&YPosition=0&Width=0&Height=0&Mode=0\n";
  std::string beforeFocus, afterFocus, afterLeave;
  int n = 0, phase = 0;
  const bool finished = test::RunUntil(
      install.root(),
      [&](LauncherApp& app) {
        if (app.framesPresented == 1) test::RecordUiItems();
        if (app.framesPresented < 3) return false;
        ++n;
        switch (phase) {
          case 0:  // opens disconnected, on the selected game, then signs in
            app.home.onlineOpen = true;
            phase = 1;
            return false;
          case 1:
            app.online.state = SignedIn;
            app.online.personaName = "Ann";
            phase = 2;
            return false;
          case 2:
            if (n < 20) return false;  // time for a request at start or at the window's opening
            beforeFocus = test::ReadAll(requests);
            if (const auto field = test::FindUiItem("##code")) test::Click(app, field->Centre().x, field->Centre().y);
            phase = 3;
            return false;
          case 3:
            afterFocus = test::ReadAll(requests);
            if (afterFocus.empty()) return n > 600;
            test::SaveScreenshot(app, "online_code_field_deck_keyboard");
            test::PressKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);  // leaves the field
            phase = 4;
            return false;
          default:
            afterLeave = test::ReadAll(requests);
            return afterLeave.size() > afterFocus.size() || n > 900;
        }
      },
      1500, 0, "x11");

  EXPECT_TRUE(finished);
  EXPECT_EQ(beforeFocus, "") << "a keyboard at start or when the online window opened";
  EXPECT_EQ(afterFocus, open);
  EXPECT_EQ(afterLeave, open + "steam://close/keyboard\n");
  std::printf("Keyboard requests as Steam's URL handler got them:\n%s", afterLeave.c_str());
}

}  // namespace
}  // namespace qm
