/*
 * Tests the home screen in two ways. The plain rules (labels, badge, card line, readiness, footer
 * and gamepad codes) are called directly. The HomeWindow tests run the real launcher in-process:
 * RunScripted calls a step at a given count of presented frames, and RunUntil calls a step every
 * frame until it returns true. Clicks and keys are pushed as events. The program started as the
 * game is set through QM_STANDIN_GAME, and it writes logs/brawl.log; a second start leaves
 * brawl.prev.log, so the log files show how many launches happened. Coordinates assume scale 1, no
 * art panel and the layout constants of home_screen.cpp.
 */
#include "shell/home_screen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/env.h"
#include "setup/build_runner.h"
#include "shell/input_events.h"
#include "stand_in.h"
#include "temp_install.h"
#include "ui_items.h"
#include "window_driver.h"

namespace qm {
namespace {

using test::TempInstall;

// --- Plain rules -------------------------------------------------------------------------------

TEST(HomeRules, PlayLabelAndBadgeFollowTheState) {
  // ready takes precedence over a set-up in progress.
  EXPECT_EQ(PlayLabel(true, false, false), "PLAY");
  EXPECT_EQ(PlayLabel(true, true, false), "PLAY");  // another game is being set up
  EXPECT_EQ(PlayLabel(false, true, false), "SETTING UP...");
  EXPECT_EQ(PlayLabel(false, false, true), "UPDATE GAME");
  EXPECT_EQ(PlayLabel(false, false, false), "SET UP");

  EXPECT_EQ(BadgeText(InstallStatus::Ready, false, false, 0), "READY");
  EXPECT_EQ(BadgeText(InstallStatus::NotSetUp, false, false, 0), "NOT SET UP");
  // Needing an update turns a NotSetUp badge into "UPDATE".
  EXPECT_EQ(BadgeText(InstallStatus::NotSetUp, true, false, 0), "UPDATE");
  EXPECT_EQ(BadgeText(InstallStatus::SettingUp, false, false, 0), "SETTING UP");  // waiting for files
  EXPECT_EQ(BadgeText(InstallStatus::SettingUp, false, true, 42), "SETTING UP  42%");

  // A default job belongs to no game in the cases here, so the state text, or the description when
  // that is empty, is shown.
  SetupJob job;
  EXPECT_EQ(CardSecondLine(kGames[1], "", job, 1), kGames[1].description);
  EXPECT_EQ(CardSecondLine(kGames[1], "Set up: ready to build.", job, 1), "Set up: ready to build.");
  // Once the job is for game 1, its phase decides that card's second line; game 2's card still
  // shows its own text.
  job.phase = SetupPhase::PickingDisc;
  job.game = 1;
  EXPECT_EQ(CardSecondLine(kGames[1], "Set up: ready to build.", job, 1), "Pick your files...");
  job.phase = SetupPhase::Building;
  job.progressLine = "Extracting the disc";
  EXPECT_EQ(CardSecondLine(kGames[1], "Set up: ready to build.", job, 1), "Extracting the disc");
  EXPECT_EQ(CardSecondLine(kGames[2], "Set up: ready to build.", job, 2), "Set up: ready to build.");
  // A build that already left the ready game's files is still a build.
  EXPECT_EQ(CardSecondLine(kGames[1], "", job, 1), "Extracting the disc");
  // Empty state text means the files are ready, yet game 1 is not ready while its build runs; game
  // 0 is. Any non-empty text means not ready.
  EXPECT_FALSE(GameReady("", job, 1));
  EXPECT_TRUE(GameReady("", job, 0));
  EXPECT_FALSE(GameReady("Set up: ready to build.", job, 0));
}

TEST(HomeRules, FooterNamesTheVersionAndTheHint) {
  // The version "dev" is shown as "dev build"; other versions get a "v" prefix, and padSeen
  // switches the hint.
  EXPECT_EQ(FooterText("dev", false), "dev build  \u00b7  Double-click or Enter to play  \u00b7  game output: logs/");
  EXPECT_EQ(FooterText("1.2.0", true), "v1.2.0  \u00b7  Controller: A play, X settings, Y online, B back");
}

TEST(HomeRules, GamepadCodesOnTheHomeScreen) {
  // The context fields initialise in order: windowUp, modWindowUp, playEnabled, ready, hostedMode.
  struct Case {
    std::vector<int32_t> codes;
    PadContext context;
    int selectedBefore, selectedAfter;
    bool launch, setup, settings, online, updates;
  } cases[] = {
      {{kPadDpadUp}, {}, 0, 2, false, false, false, false, false},  // wraps to the last card
      {{kPadDpadDown}, {}, 2, 0, false, false, false, false, false},
      {{kPadDpadDown, kPadDpadDown}, {}, 0, 2, false, false, false, false, false},
      {{kPadA}, {false, false, true, true, false}, 1, 1, true, false, false, false, false},
      {{kPadStart}, {false, false, true, false, false}, 1, 1, false, true, false, false, false},
      {{kPadA}, {false, false, false, false, false}, 1, 1, false, false, false, false, false},  // PLAY disabled
      {{kPadX}, {}, 0, 0, false, false, true, false, false},
      {{kPadY}, {}, 0, 0, false, false, false, true, false},
      {{kPadBack}, {}, 0, 0, false, false, false, false, true},
      {{kPadBack}, {false, false, false, false, true}, 0, 0, false, false, false, false, false},  // hosted
      {{kPadX, kPadB}, {}, 0, 0, false, false, false, false, false},  // B closes what X opened
  };
  // Each case starts from a fresh HomeScreen, so no window or request carries over from the
  // previous one.
  for (const Case& c : cases) {
    HomeScreen home;
    int selected = c.selectedBefore;
    const PadOutcome outcome = ApplyPadCodes(c.codes, c.context, home, selected);
    EXPECT_EQ(selected, c.selectedAfter) << ::testing::PrintToString(c.codes);
    EXPECT_EQ(home.launchRequest, c.launch) << ::testing::PrintToString(c.codes);
    EXPECT_EQ(home.setupRequest, c.setup) << ::testing::PrintToString(c.codes);
    EXPECT_EQ(home.settingsOpen, c.settings) << ::testing::PrintToString(c.codes);
    EXPECT_EQ(home.onlineOpen, c.online);
    EXPECT_EQ(home.updatesOpen, c.updates);
    // X asks for a settings reload even when B closes the window in the same batch.
    EXPECT_EQ(outcome.reloadSettings, std::count(c.codes.begin(), c.codes.end(), kPadX) > 0);
  }
}

// With a window up, the d-pad and A become navigation keys, Y opens nothing, and B closes the
// window without producing a key.
TEST(HomeRules, AnOpenWindowTakesTheGamepad) {
  HomeScreen home;
  home.settingsOpen = true;
  int selected = 0;
  PadContext context;
  context.windowUp = true;
  const PadOutcome outcome = ApplyPadCodes({kPadDpadDown, kPadA, kPadDpadLeft, kPadY, kPadB}, context, home, selected);
  EXPECT_EQ(selected, 0);  // the home screen's selection does not move
  EXPECT_FALSE(home.onlineOpen);
  EXPECT_FALSE(home.settingsOpen);  // closed by B
  EXPECT_EQ(outcome.navKeys, (std::vector<PadNavKey>{PadNavKey::Down, PadNavKey::Activate, PadNavKey::Left}));

  // B does not close the windows while the set-up asks where the mod download is.
  home.settingsOpen = true;
  context.modWindowUp = true;
  ApplyPadCodes({kPadB}, context, home, selected);
  EXPECT_TRUE(home.settingsOpen);
}

// --- The real screen, in-process -------------------------------------------------------------

// Card i's centre, at content scale 1 and without background art (the content starts at 44).
constexpr float kCardX = 600;
// The top at 133, a step of 120 (104 of card plus 16 of gap) and half a card, 52. CardY(1) = 305.
float CardY(int i) { return 133 + 120.0f * i + 52; }
// The PLAY button's centre in a 1180 x 720 window.
constexpr float kPlayX = 1180 - 44 - 115, kPlayY = 720 - 92 + 30;

// The window was hidden once and shown once again, with no frame presented in between, and the
// game left its log meanwhile.
bool HiddenWhileItRan(const test::VisibilityLog& log, const std::filesystem::path& gameLog) {
  // Needs at least one hide followed by one show with the same count of presented frames between
  // them, meaning no frame was drawn while the window was hidden.
  if (log.changes.size() < 2) return false;
  const auto& hidden = log.changes[log.changes.size() - 2];
  const auto& shown = log.changes.back();
  return hidden.hidden && !shown.hidden && hidden.framesPresented == shown.framesPresented &&
         std::filesystem::exists(gameLog);
}

// Waits (at most 10 s) until the stand-in game has written its report: it runs from then on until
// its stay is over.
bool WaitUntilTheGameRuns(const std::filesystem::path& gameLog) {
  // Polls every 5 ms for the report's last line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (test::ReadAll(gameLog).find("end of report") == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class HomeWindow : public ::testing::Test {
 protected:
  // Clears the environment variables other tests set, and creates the install's tools directory.
  void SetUp() override {
    UnsetEnvVar("VADUREZIZUVAZO");
    UnsetEnvVar("QM_STANDIN_GAME");
    install_.MakeDir("tools");
    // The art test puts a picture beside the test program for one run; none may stay for others.
    if (const char* base = SDL_GetBasePath()) {
      std::error_code ec;
      std::filesystem::remove(std::filesystem::path(base) / "launcher_bg.jpg", ec);
    }
  }
  TempInstall install_;
};

// Frame 3 clicks card 2. Frame 8 double-clicks card 1, which is not ready, and frame 16
// double-clicks the ready card 0. Frame 24 checks that the window was hidden for the whole run of
// the game and is shown again.
TEST_F(HomeWindow, ClickSelectsAndDoubleClickPlaysOnlyAReadyCard) {
  test::InstallReadyGame(install_, 0);  // brawl ready, the mods need their downloads
  int selectedAfterClick = -1, selectedAfterDouble = -1;
  bool hiddenWhilePlaying = false, shownAfter = false;
  std::string statusAfter = "unset";
  test::VisibilityLog visibility;
  const int code = test::RunScripted(install_.root(),
                                     {{1, [&](LauncherApp& app) { test::WatchVisibility(app, visibility); }},
                                      {3, [](LauncherApp& app) { test::Click(app, kCardX, CardY(2)); }},
                                      {8,
                                       [&](LauncherApp& app) {
                                         selectedAfterClick = app.state.selectedGame;
                                         test::SaveScreenshot(app, "home_rex_selected");
                                         // The last argument makes this a double-click.
                                         test::Click(app, kCardX, CardY(1), 2);  // not ready: selects, starts nothing
                                       }},
                                      {16,
                                       [&](LauncherApp& app) {
                                         selectedAfterDouble = app.state.selectedGame;
                                         EXPECT_EQ(app.state.gameProcess.id, 0);
                                         // Set before the click, so the game started by this click
                                         // reads it and stays 300 ms.
                                         SetEnvVar("QM_STANDIN_GAME", "stay=300");
                                         test::Click(app, kCardX, CardY(0), 2);
                                       }},
                                      {17, [&](LauncherApp&) {}},
                                      {24,
                                       [&](LauncherApp& app) {
                                         // The game ran meanwhile: no frames were drawn while it did, and the window is
                                         // back.
                                         shownAfter = !(SDL_GetWindowFlags(app.window) & SDL_WINDOW_HIDDEN);
                                         statusAfter = app.home.statusText;
                                         hiddenWhilePlaying =
                                             app.state.playedGame == 0 &&
                                             HiddenWhileItRan(visibility, install_.root() / "logs" / "brawl.log");
                                         test::StopWatchingVisibility(visibility);
                                       }}},
                                     26);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(selectedAfterClick, 2);
  EXPECT_EQ(selectedAfterDouble, 1);
  EXPECT_TRUE(hiddenWhilePlaying);
  EXPECT_TRUE(shownAfter);
  EXPECT_EQ(statusAfter, "");
  // The selection saved at exit is the last card chosen, with fullscreen off.
  EXPECT_EQ(test::ReadAll(install_.root() / "launcher.ini"), "version=brawl\nfullscreen=0\n");
}

TEST_F(HomeWindow, EnterPlaysAndAFailedGameIsReported) {
  test::InstallReadyGame(install_, 0);
  // The game stays 200 ms and then exits with code 3, which must appear as an error on the status
  // line.
  SetEnvVar("QM_STANDIN_GAME", "stay=200,exit=3");
  bool hiddenDuringPlay = false;
  std::string status;
  bool statusIsError = false;
  test::VisibilityLog visibility;
  const int code =
      test::RunScripted(install_.root(),
                        {{1, [&](LauncherApp& app) { test::WatchVisibility(app, visibility); }},
                         {3, [&](LauncherApp& app) { test::PressKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN); }},
                         {6,
                          [&](LauncherApp& app) {
                            status = app.home.statusText;
                            statusIsError = app.home.statusIsError;
                            hiddenDuringPlay = HiddenWhileItRan(visibility, install_.root() / "logs" / "brawl.log");
                            test::StopWatchingVisibility(visibility);
                            test::SaveScreenshot(app, "home_game_stopped");
                          }}},
                        7);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(hiddenDuringPlay);
  EXPECT_EQ(status, "Super Smash Bros. Brawl stopped with code 3. Log: logs/brawl.log");
  EXPECT_TRUE(statusIsError);
}

// Drives the launcher through RunLauncher with an afterFrame hook instead of a script. A quit
// arriving while the game runs must end the launcher only after the game's 600 ms, with no further
// frame drawn.
TEST_F(HomeWindow, QuitDuringPlayEndsTheLauncherAfterTheGame) {
  test::InstallReadyGame(install_, 0);
  SetEnvVar("QM_STANDIN_GAME", "stay=600");
  uint64_t frames = 0;
  RunOptions options;
  options.installRoot = install_.root();
  // SDL's offscreen video and software render drivers let the window run without a display.
  SetEnvVar("SDL_VIDEO_DRIVER", "offscreen");
  SetEnvVar("SDL_RENDER_DRIVER", "software");
  std::thread quitter;
  options.afterFrame = [&](LauncherApp& app) {
    frames = app.framesPresented;
    if (frames == 3) {
      test::PressKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
      // Another thread waits until the game has written its report and then pushes the quit event,
      // so the quit arrives while the game is still running.
      quitter = std::thread([this] {
        EXPECT_TRUE(WaitUntilTheGameRuns(install_.root() / "logs" / "brawl.log"));
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
      });
    }
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunLauncher({"launcher"}, options), 0);
  quitter.join();
  EXPECT_EQ(frames, 4u);  // the frame that started the game was the last one drawn
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));  // waited for the game
}

// A virtual gamepad attached at frame 2 holds d-pad up from frame 4 to 6, which wraps the
// selection from 0 to 2. Codes written straight into padCodes then move it down twice, to 1, and
// press Back. With VADUREZIZUVAZO set to 1, the updates button must be disabled and neither Back
// nor a click may open it.
TEST_F(HomeWindow, GamepadSelectsWithWrapAroundAndHostedModeDisablesUpdates) {
  SetEnvVar("VADUREZIZUVAZO", "1");
  SDL_JoystickID pad = 0;
  int afterUp = -1, afterDownDown = -1;
  bool updatesAfterBack = true, updatesAfterClick = true, padSeen = false, updatesDisabled = false;
  std::string footer;
  const int code =
      test::RunScripted(install_.root(),
                        {{1, [](LauncherApp&) { test::RecordUiItems(); }},
                         {2,
                          [&](LauncherApp&) {
                            SDL_VirtualJoystickDesc desc;
                            // SDL3 requires the descriptor to be initialised with
                            // SDL_INIT_INTERFACE before the other fields are set.
                            SDL_INIT_INTERFACE(&desc);
                            desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
                            desc.vendor_id = 0x045e;
                            desc.product_id = 0x028e;
                            desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
                            desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
                            pad = SDL_AttachVirtualJoystick(&desc);
                          }},
                         {4,
                          [&](LauncherApp&) {
                            SDL_SetJoystickVirtualButton(SDL_GetJoystickFromID(pad), SDL_GAMEPAD_BUTTON_DPAD_UP, true);
                          }},
                         {6,
                          [&](LauncherApp& app) {
                            afterUp = app.state.selectedGame;
                            SDL_SetJoystickVirtualButton(SDL_GetJoystickFromID(pad), SDL_GAMEPAD_BUTTON_DPAD_UP, false);
                            // These codes bypass the device and go straight to ApplyPadCodes on
                            // the next frame.
                            app.state.padCodes = {kPadDpadDown, kPadDpadDown, kPadBack};
                          }},
                         {8,
                          [&](LauncherApp& app) {
                            afterDownDown = app.state.selectedGame;
                            updatesAfterBack = app.home.updatesOpen;
                            padSeen = app.state.padSeen;
                            // Found among the items recorded since frame 1.
                            const auto updates = test::FindUiItem("Updates...");
                            ASSERT_TRUE(updates);
                            updatesDisabled = updates->disabled;
                            test::Click(app, updates->Centre().x, updates->Centre().y);
                          }},
                         {12,
                          [&](LauncherApp& app) {
                            updatesAfterClick = app.home.updatesOpen;
                            test::SaveScreenshot(app, "home_hosted_gamepad");
                          }}},
                        13);
  // The pad is detached before the results are checked, so a failed expectation does not leave it
  // attached.
  if (pad) SDL_DetachVirtualJoystick(pad);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(afterUp, 2);
  EXPECT_EQ(afterDownDown, 1);
  EXPECT_TRUE(padSeen);
  EXPECT_FALSE(updatesAfterBack);
  EXPECT_TRUE(updatesDisabled);
  EXPECT_FALSE(updatesAfterClick);
}

// Computes each button's left edge with the same sums as ButtonRowWidth at scale 1 with X0 = 44.
// It clicks 10 px into Updates, Settings and Online and 5 px into the checkbox, at the row's
// vertical centre.
TEST_F(HomeWindow, ButtonRowOpensItsWindows) {
  bool online = false, updates = false, settings = false;
  const int code =
      test::RunScripted(install_.root(),
                        {{3,
                          [&](LauncherApp& app) {
                            const ImGuiStyle& style = ImGui::GetStyle();
                            const float checkbox = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                                                   ImGui::CalcTextSize("Fullscreen").x;
                            const float onlineWidth = ImGui::CalcTextSize("Online...").x + 2 * style.FramePadding.x;
                            const float updatesWidth = ImGui::CalcTextSize("Updates...").x + 2 * style.FramePadding.x;
                            const float y = 720 - 92 + 16 + ImGui::GetFrameHeight() / 2;
                            // Online last: its window, centred, may cover the buttons to its right.
                            test::Click(app, 44 + checkbox + 24 + onlineWidth + 16 + 10, y);
                            test::Click(app, 44 + checkbox + 24 + onlineWidth + 16 + updatesWidth + 16 + 10, y);
                            test::Click(app, 44 + checkbox + 24 + 10, y);
                            test::Click(app, 44 + 5, y);  // the Fullscreen checkbox
                          }},
                         {14,
                          [&](LauncherApp& app) {
                            online = app.home.onlineOpen;
                            updates = app.home.updatesOpen;
                            settings = app.home.settingsOpen;
                          }}},
                        15);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(online);
  EXPECT_TRUE(updates);
  EXPECT_TRUE(settings);
  EXPECT_EQ(test::ReadAll(install_.root() / "launcher.ini"), "version=brawl\nfullscreen=1\n");  // saved at exit
}

TEST_F(HomeWindow, PlayOnANotReadyGameRequestsSetUpAndStartsNothing) {
  // A selected game with a version file and a disc's main.dol but nothing built: PLAY must ask for
  // a set-up and start no process.
  install_.Write("launcher.ini", "version=pplus\n");
  install_.Write("VERSION", "1.3.0\n");
  install_.Write("Disc/DATA/sys/main.dol");
  uint64_t gameId = 1;
  bool setupStarted = false;
  std::map<uint64_t, test::Step> steps = {{3,
                                           [&](LauncherApp& app) {
                                             test::SaveScreenshot(app, "home_pplus_needs_download");
                                             test::Click(app, kPlayX, kPlayY);
                                           }},
                                          {8, [&](LauncherApp& app) { gameId = uint64_t(app.state.gameProcess.id); }}};
  // The set-up asks for the files at once (its dialog may be answered soon after, so every frame
  // looks).
  for (uint64_t frame = 4; frame <= 8; ++frame) {
    // A missing frame's entry is an empty function, which the wrapper checks before calling it.
    auto previous = steps[frame];
    steps[frame] = [&, previous](LauncherApp& app) {
      if (previous) previous(app);
      setupStarted = setupStarted || app.setup.phase == SetupPhase::PickingDisc ||
                     app.home.statusText == "Pick your files. They stay on this PC; nothing is uploaded.";
    };
  }
  const int code = test::RunScripted(install_.root(), steps, 9);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(gameId, 0u);
  EXPECT_TRUE(setupStarted);
  EXPECT_EQ(test::ReadAll(install_.root() / "launcher.ini"), "version=pplus\nfullscreen=0\n");
}

// Asking on the command line to play a game that is not ready selects it and shows why on the
// status line, as an error.
TEST_F(HomeWindow, PlayCommandLineForANotReadyGameShowsWhy) {
  std::string status;
  bool isError = false;
  int selected = -1;
  const int code = test::RunScripted(install_.root(),
                                     {{2,
                                       [&](LauncherApp& app) {
                                         status = app.home.statusText;
                                         isError = app.home.statusIsError;
                                         selected = app.state.selectedGame;
                                       }},
                                      {30, [](LauncherApp& app) { test::SaveScreenshot(app, "home_play_not_ready"); }}},
                                     30, {"launcher", "--play", "pplus"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(status, "Project+ v3.2.1: Set up: needs your Brawl (USA) disc image.");
  EXPECT_TRUE(isError);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// With the art panel at any window size from the minimum up, the button row stays clear of PLAY,
// and a click anywhere on PLAY starts the game.
TEST_F(HomeWindow, TheButtonRowNeverReachesUnderPlay) {
  // The art in runtime/res opens the panel, so the row has to fit beside a narrowed layout.
  test::InstallReadyGame(install_, 0);
  std::filesystem::create_directories(install_.root() / "runtime" / "res");
  std::filesystem::copy_file(std::filesystem::path(QM_RESOURCES_DIR) / "launcher_bg.jpg",
                             install_.root() / "runtime" / "res" / "launcher_bg.jpg");
  SetEnvVar("QM_STANDIN_GAME", "stay=50");
  struct Case {
    float scale;
    int width, height;
  } cases[] = {{1, 900, 600}, {1, 1180, 720}, {1, 1920, 1080}, {1.5f, 1350, 900}, {1.5f, 1770, 1080}};
  const char* row[] = {"Fullscreen", "Online...", "Updates...", "Settings...", "Collect logs###collect_logs"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.scale));
    // Logs are removed for each size, so the launch count starts from zero.
    ASSERT_TRUE(test::RemoveAll(install_.root() / "logs"));
    int phase = 0, launches = 0;
    uint64_t clickedAt = 0;
    const bool finished = test::RunUntil(
        install_.root(),
        [&](LauncherApp& app) {
          // The resize happens on frame 1, and the checks wait until frame 6 for the layout to
          // follow.
          if (app.framesPresented == 1) {
            test::RecordUiItems();
            SDL_SetWindowSize(app.window, c.width, c.height);
            return false;
          }
          if (app.framesPresented < 6) return false;
          const auto play = test::FindUiItem("##play");
          if (!play) return false;
          if (phase == 0) {
            EXPECT_EQ(ImGui::GetIO().DisplaySize.x, float(c.width));
            for (const char* label : row) {
              const auto item = test::FindUiItem(label);
              if (!item) {
                ADD_FAILURE() << label << " not found";
                return true;
              }
              // Every item of the row must end left of PLAY's left edge.
              EXPECT_LT(item->max.x, play->min.x) << label << " reaches under PLAY";
            }
            if (c.scale == 1) test::SaveScreenshot(app, "home_layout_" + std::to_string(c.width));
          }
          // Clicks at PLAY's centre, then at its left quarter; each must start the game (which
          // stops after 50 ms, so the frames go on).
          if (phase == 0 || phase == 2) {
            // Phase 0 clicks PLAY's centre and phase 2 its left quarter; phases 1 and 3 wait for
            // the game to end and count the logs.
            const float x = phase == 0 ? play->Centre().x : play->min.x + (play->max.x - play->min.x) / 4;
            test::Click(app, x, play->Centre().y);
            clickedAt = app.framesPresented;
            ++phase;
          } else if (app.state.gameProcess.id == 0 && app.framesPresented > clickedAt + 2) {
            // brawl.prev.log appears only once a second launch has moved the first log aside.
            launches = std::filesystem::exists(install_.root() / "logs" / "brawl.prev.log") ? 2
                       : std::filesystem::exists(install_.root() / "logs" / "brawl.log")    ? 1
                                                                                            : 0;
            // Gives up 60 frames after the click if the expected launch has not shown up.
            if (launches < (phase == 1 ? 1 : 2)) return app.framesPresented > clickedAt + 60;  // give up
            ++phase;
          }
          return phase == 4;
        },
        300, c.scale);
    EXPECT_TRUE(finished);
    EXPECT_EQ(launches, 2);
  }
}

// A key released while the game ran never reached ImGui; it must not swallow the next press.
TEST_F(HomeWindow, TheFirstEnterAfterAGameCounts) {
  // The Enter goes down on frame 3 and starts the game. Its release is pushed from another thread
  // while the game runs, and a full press after the game must still start a second launch, shown
  // by brawl.prev.log.
  test::InstallReadyGame(install_, 0);
  SetEnvVar("QM_STANDIN_GAME", "stay=300");
  std::thread releaser;
  int phase = 0;
  uint64_t pressedAt = 0;
  const bool finished = test::RunUntil(install_.root(), [&](LauncherApp& app) {
    auto key = [&app](bool down) { test::PushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN, down); };
    if (app.framesPresented == 3) {
      key(true);  // down now: the game starts; up only while it runs
      releaser = std::thread([this, key] {
        EXPECT_TRUE(WaitUntilTheGameRuns(install_.root() / "logs" / "brawl.log"));
        key(false);
      });
      phase = 1;
    } else if (phase == 1 && app.framesPresented > 4 && app.state.gameProcess.id == 0) {
      test::PressKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);  // one Enter after the game
      pressedAt = app.framesPresented;
      phase = 2;
    } else if (phase == 2) {
      if (std::filesystem::exists(install_.root() / "logs" / "brawl.prev.log")) return true;
      return app.framesPresented > pressedAt + 10;
    }
    return false;
  });
  if (releaser.joinable()) releaser.join();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(std::filesystem::exists(install_.root() / "logs" / "brawl.prev.log")) << "the Enter was lost";
}

// A build may leave the ready game's files before it ends; the card and PLAY follow the set-up.
TEST_F(HomeWindow, ACardStaysSettingUpUntilItsBuildEnds) {
  // A build that writes the game's files early, paced slowly, is started directly for game 0 on
  // frame 1. While it builds with the files present, Enter must start nothing, PLAY must be
  // disabled and the card must show the build's progress line.
  test::InstallBuildScript(install_);
  install_.Write("Disc/DATA/sys/main.dol");
  SetEnvVar("QM_STANDIN_BUILD", "early,pace=0.25");
  SetEnvVar("QM_STANDIN_GAME_EXE", test::StandInGamePath().string());
  bool sawFilesMidBuild = false, playDisabledMidBuild = false;
  std::string status;
  const bool finished = test::RunUntil(install_.root(), [&](LauncherApp& app) {
    if (app.framesPresented == 1) {
      test::RecordUiItems();
      app.setup.game = 0;
      std::string error;
      EXPECT_TRUE(StartBuild(app.setup, install_.root(), SDL_GetTicks() / 1000.0, error)) << error;
      return false;
    }
    // Empty state text means the game's files are in place.
    const bool filesReady = InstallStateText(install_.root(), "dev", kGames[0]).empty();
    if (app.setup.phase == SetupPhase::Building && filesReady) {
      if (!sawFilesMidBuild) {
        test::PressKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
        test::SaveScreenshot(app, "home_building_files_early");
      }
      sawFilesMidBuild = true;
      if (const auto play = test::FindUiItem("##play")) playDisabledMidBuild = play->disabled;
      EXPECT_EQ(CardSecondLine(kGames[0], "", app.setup, 0), app.setup.progressLine);
    }
    // The test ends once the set-up is idle again, when the status line reports the finished
    // build.
    if (app.setup.phase == SetupPhase::SetupIdle && app.framesPresented > 2) {
      status = app.home.statusText;
      return true;
    }
    return false;
  });
  EXPECT_TRUE(finished);
  EXPECT_TRUE(sawFilesMidBuild);
  EXPECT_TRUE(playDisabledMidBuild);
  EXPECT_FALSE(std::filesystem::exists(install_.root() / "logs" / "brawl.log"));  // Enter started nothing
  EXPECT_EQ(status, "Super Smash Bros. Brawl is ready. Press PLAY.");
  UnsetEnvVar("QM_STANDIN_BUILD");
}

// Art in the install gives its own aspect, and the texture is shrunk to the window's height. A
// picture beside the launcher takes precedence over it, and a file that does not decode leaves no
// texture.
TEST_F(HomeWindow, BackgroundArtFromTheInstallOrBesideTheLauncher) {
  test::InstallReadyGame(install_, 0);
  std::filesystem::create_directories(install_.root() / "runtime" / "res");
  std::filesystem::copy_file(std::filesystem::path(QM_RESOURCES_DIR) / "launcher_bg.jpg",
                             install_.root() / "runtime" / "res" / "launcher_bg.jpg");
  float aspect = 0;
  float textureHeight = 0;
  const int code = test::RunScripted(install_.root(),
                                     {{40,
                                       [&](LauncherApp& app) {
                                         aspect = app.state.backgroundAspect;
                                         if (app.state.backgroundTexture)
                                           SDL_GetTextureSize(app.state.backgroundTexture, nullptr, &textureHeight);
                                         test::SaveScreenshot(app, "home_with_art");
                                       }}},
                                     40);
  EXPECT_EQ(code, 0);
  EXPECT_NEAR(aspect, 800.0f / 1200.0f, 1e-4);
  EXPECT_EQ(textureHeight, 720.0f);  // shrunk to the window's height

  // A copy beside the launcher takes precedence over the install's: here a 2 by 1 picture.
  const char* base = SDL_GetBasePath();
  ASSERT_TRUE(base);
  const std::filesystem::path beside = std::filesystem::path(base) / "launcher_bg.jpg";
  {
    // A 24-bit BMP (stb_image reads pictures by their contents, not their names).
    const unsigned char bmp[] = {'B',  'M',  62, 0, 0, 0, 0, 0,  0, 0, 54, 0, 0,   0, 40, 0, 0,   0,    2,    0, 0,
                                 0,    1,    0,  0, 0, 1, 0, 24, 0, 0, 0,  0, 0,   8, 0,  0, 0,   0x13, 0x0B, 0, 0,
                                 0x13, 0x0B, 0,  0, 0, 0, 0, 0,  0, 0, 0,  0, 255, 0, 0,  0, 255, 0,    0,    0};
    // The stream is a temporary, so the file is written and closed before the launcher runs.
    std::ofstream(beside, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
  }
  float besideAspect = 0;
  {
    // The destructor removes the picture even if the run fails, so other tests never see it.
    struct Remove {  // whatever happens, the picture goes with this run
      std::filesystem::path path;
      ~Remove() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
      }
    } removeBeside{beside};
    test::RunScripted(install_.root(), {{2, [&](LauncherApp& app) { besideAspect = app.state.backgroundAspect; }}}, 2);
  }
  EXPECT_NEAR(besideAspect, 2.0f, 1e-4);

  // An undecodable file gives the layout without art.
  test::TempInstall broken;
  broken.MakeDir("tools");
  broken.Write("runtime/res/launcher_bg.jpg", "not a picture");
  bool hasTexture = true;
  // The run's exit code is not checked here; only the texture's absence is.
  test::RunScripted(broken.root(), {{2, [&](LauncherApp& app) { hasTexture = app.state.backgroundTexture; }}}, 2);
  EXPECT_FALSE(hasTexture);
}

}  // namespace
}  // namespace qm
