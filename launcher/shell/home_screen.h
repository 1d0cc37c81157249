// The home screen: background art, title, the three game cards, the status line, the button row,
// the PLAY button and the footer, driven by mouse, keyboard and gamepad. The draw function is
// apart from the plain rules that decide labels and what an input does; tests call the rules.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue.h"
#include "game/game_settings.h"
#include "setup/setup_job.h"
#include "shell/look.h"

namespace qm {

struct LauncherApp;

struct HomeScreen {
  std::string statusText;  // empty hides the status line
  bool statusIsError = false;
  bool settingsOpen = false, onlineOpen = false, updatesOpen = false;
  float fade = 0.0f;
  ImVec4 accentNow{0, 0, 0, 0};
  bool accentStarted = false;
  float cardHover[kGameCount] = {}, cardSelect[kGameCount] = {};
  float playHover = 0.0f;
  int focusedCard = -1;  // the card holding ImGui's focus last frame, -1 for none
  bool launchRequest = false, setupRequest = false;
  bool installerDue = false;  // the Updates window asks for the installer this frame
  int onlineLaunch = -1;      // the game a match start asks for this frame; -1: none
};

void SetStatus(HomeScreen& home, std::string text, bool isError);

struct PickerContext;
// The source pickers' view of the launcher.
PickerContext PickerContextOf(LauncherApp& app);

// Draws the whole screen for this frame and fills launchRequest and setupRequest.
void DrawHomeScreen(LauncherApp& app);

// --- Per-frame requests (home_actions.cpp) ----------------------------------------------------

struct OnlineContext;
struct UpdatesContext;
struct UpdatesOutcome;

// A finished Collect logs run's outcome, on the status line.
void TakeCollectLogsStatus(LauncherApp& app);

// A match start: the online game is started as by PLAY, with its role and player count in the
// environment. Taken before the online window is drawn, which (once the session has ended) follows
// the selected card.
void TakeMatchStartRequest(LauncherApp& app);

// What the online and updates windows are given this frame, and what the updates window's
// outcome does to the launcher.
OnlineContext OnlineContextOf(LauncherApp& app);
UpdatesContext UpdatesContextOf(const LauncherApp& app);
void ApplyUpdatesOutcome(LauncherApp& app, const UpdatesOutcome& outcome);

// The settings window's "Open controls" starts the selected game when it is ready and none runs;
// the request starts it with the controls screen open.
bool CanOpenControls(const LauncherApp& app);
void RequestOpenControls(HomeScreen& home);

// After the frame was presented: starts the game or the set-up that the frame asked for.
void ApplyHomeRequests(LauncherApp& app);

// After the frame's requests: starts the installer the Updates window asked for, unless a game, a
// set-up or a log collection now runs; the loop then ends.
void StartDueInstaller(LauncherApp& app);

// A match start that started no game: the variables go (the next offline start must not carry
// them), the reason shows in the online window, and the session ends so the service leaves the
// room instead of holding the others in a match that waits.
void FailMatchStart(LauncherApp& app, const std::string& reason);

// --- Plain rules -------------------------------------------------------------------------------

// "PLAY", "SETTING UP...", "UPDATE GAME" or "SET UP".
std::string_view PlayLabel(bool ready, bool setupRunning, bool needsUpdate);

// The card's badge: "SETTING UP  42%" while building, "UPDATE", or the state label.
std::string BadgeText(InstallStatus status, bool needsUpdate, bool building, int percent);

// The card's second line.
std::string CardSecondLine(const GameEntry& game, const std::string& stateText, const SetupJob& job, int index);

// A game can be played: its files are ready and no set-up of it is under way (a build may write
// its outputs before it has finished).
bool GameReady(const std::string& stateText, const SetupJob& job, int index);

// The footer: the version tag and the hint for mouse or controller.
std::string FooterText(std::string_view launcherVersion, bool padSeen);

// The art panel's width: the art's width at the window's height (aspect · H), narrowed so that
// the button row (`rowWidth`) never reaches under PLAY; 0 when there is no room at all.
float ArtPanelWidth(float aspect, float W, float H, float s, float rowWidth);

// Keys fed to ImGui when an open window has the gamepad.
enum class PadNavKey { None, Activate, Up, Down, Left, Right };

// What one frame's gamepad codes do. `windowUp` is decided once at the start of the frame.
struct PadContext {
  bool windowUp = false;     // the settings, online or updates window, or the mod-location window, is up
  bool modWindowUp = false;  // the set-up asks where the mod download is
  bool playEnabled = false;
  bool ready = false;  // the selected game is ready
  bool hostedMode = false;
};
struct PadOutcome {
  bool reloadSettings = false;
  std::vector<PadNavKey> navKeys;
};
PadOutcome ApplyPadCodes(const std::vector<int32_t>& codes, const PadContext& context, HomeScreen& home,
                         int& selectedGame);

}  // namespace qm
