// The home screen's plain rules and its per-frame requests: labels and badges, what a gamepad
// code does, the outcomes other subsystems hand to the home screen each frame, and the game or
// set-up start a frame asked for. The drawing is in home_screen.cpp.
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>

#include <algorithm>
#include <utility>

#include "core/install_state.h"
#include "core/launcher_ini.h"
#include "game/launch.h"
#include "platform/env.h"
#include "setup/source_pickers.h"
#include "shell/app.h"
#include "shell/home_screen.h"
#include "update/updates_window.h"

namespace qm {

// --- Plain rules -------------------------------------------------------------------------------

PickerContext PickerContextOf(LauncherApp& app) {
  return PickerContext{app.setup, app.state.installRoot, app.window, &app.state.dialogResult,
                       double(SDL_GetTicks()) / 1000.0};
}

void SetStatus(HomeScreen& home, std::string text, bool isError) {
  home.statusText = std::move(text);
  home.statusIsError = isError;
}

std::string_view PlayLabel(bool ready, bool setupRunning, bool needsUpdate) {
  if (ready) return "PLAY";
  if (setupRunning) return "SETTING UP...";
  return needsUpdate ? "UPDATE GAME" : "SET UP";
}

std::string BadgeText(InstallStatus status, bool needsUpdate, bool building, int percent) {
  if (building) return "SETTING UP  " + std::to_string(percent) + "%";
  if (status == InstallStatus::NotSetUp && needsUpdate) return std::string(kUpdateLabel);
  return std::string(kStateLabels[int(status)]);
}

std::string CardSecondLine(const GameEntry& game, const std::string& stateText, const SetupJob& job, int index) {
  if (SetupBusyWith(job, index)) return job.phase == SetupPhase::Building ? job.progressLine : "Pick your files...";
  return stateText.empty() ? std::string(game.description) : stateText;
}

bool GameReady(const std::string& stateText, const SetupJob& job, int index) {
  return stateText.empty() && !SetupBusyWith(job, index);
}

std::string FooterText(std::string_view launcherVersion, bool padSeen) {
  std::string text = "dev build";
  if (launcherVersion != "dev") {
    text = "v";
    text += launcherVersion;
  }
  text += padSeen ? "  \u00b7  Controller: A play, X settings, Y online, B back"
                  : "  \u00b7  Double-click or Enter to play  \u00b7  game output: logs/";
  return text;
}

PadOutcome ApplyPadCodes(const std::vector<int32_t>& codes, const PadContext& context, HomeScreen& home,
                         int& selectedGame) {
  PadOutcome outcome;
  for (const int32_t code : codes) {
    if (code == 1 && !context.modWindowUp) home.settingsOpen = home.onlineOpen = home.updatesOpen = false;
    if (context.windowUp) {
      switch (code) {
        case 0:
          outcome.navKeys.push_back(PadNavKey::Activate);
          break;
        case 11:
          outcome.navKeys.push_back(PadNavKey::Up);
          break;
        case 12:
          outcome.navKeys.push_back(PadNavKey::Down);
          break;
        case 13:
          outcome.navKeys.push_back(PadNavKey::Left);
          break;
        case 14:
          outcome.navKeys.push_back(PadNavKey::Right);
          break;
        default:
          break;
      }
      continue;
    }
    switch (code) {
      case 11:
        selectedGame = (selectedGame + 2) % kGameCount;
        break;
      case 12:
        selectedGame = (selectedGame + 1) % kGameCount;
        break;
      case 0:
      case 6:
        if (context.playEnabled) {
          home.launchRequest = home.launchRequest || context.ready;
          home.setupRequest = home.setupRequest || !context.ready;
        }
        break;
      case 2:
        home.settingsOpen = true;
        outcome.reloadSettings = true;
        break;
      case 3:
        home.onlineOpen = true;
        break;
      case 4:
        home.updatesOpen = !context.hostedMode;
        break;
      default:
        break;
    }
  }
  return outcome;
}

float ArtPanelWidth(float aspect, float W, float H, float s, float rowWidth) {
  // The row starts 44s right of the panel and must end 16s left of PLAY (230s wide, 44s from the
  // right edge); the art gives way to it, never the controls.
  const float room = W - 44 * s - rowWidth - 16 * s - 230 * s - 44 * s;
  return std::max(0.0f, std::min(aspect * H, room));
}

// --- Per-frame requests ------------------------------------------------------------------------

void TakeCollectLogsStatus(LauncherApp& app) {
  bool collected = false;
  std::string collectMessage;
  if (TakeCollectLogsResult(app.collectLogs, collected, collectMessage))
    SetStatus(app.home,
              !collected ? collectMessage
              : app.collectLogs.archiveInHome
                  ? "Saved Quillmarch-logs.zip in your home folder (there is no Desktop folder). Send it to the "
                    "developer with what happened."
                  : "Saved Quillmarch-logs.zip on your Desktop. Send it to the developer with what happened.",
              !collected);
}

void TakeMatchStartRequest(LauncherApp& app) {
  std::string role;
  int32_t players = 0;
  if (TakeMatchStart(app.online, role, players) && app.onlineWindow.onlineGame >= 0) {
    SetEnvVar("TW_NET", role);
    SetEnvVar("TW_NET_PLAYERS", std::to_string(players));
    app.home.onlineLaunch = app.onlineWindow.onlineGame;
    app.home.launchRequest = true;
  }
}

OnlineContext OnlineContextOf(LauncherApp& app) {
  const LauncherState& state = app.state;
  OnlineContext context;
  context.scale = app.scale;
  context.selectedGame = state.selectedGame;
  context.selectedStateText = InstallStateText(state.installRoot, state.launcherVersion, kGames[state.selectedGame]);
  if (context.selectedStateText.empty() && !GameReady("", app.setup, state.selectedGame))
    context.selectedStateText = "Wait for the set-up of this game to finish.";
  context.installRoot = state.installRoot;
  context.settings = &app.settings;
  return context;
}

namespace {

// A game runs, a set-up builds, or an Add to Steam run may have Steam shut down and be copying the
// install's art: the installer must not replace the files they use.
bool UpdateMustWait(const LauncherApp& app) {
  return app.state.gameProcess.id != 0 || app.setup.phase == SetupPhase::Building || app.steamAdd->busy;
}

}  // namespace

UpdatesContext UpdatesContextOf(const LauncherApp& app) {
  UpdatesContext context;
  context.scale = app.scale;
  context.launcherVersion = app.state.launcherVersion;
  context.busy = UpdateMustWait(app);
  context.installRoot = app.state.installRoot;
  return context;
}

void ApplyUpdatesOutcome(LauncherApp& app, const UpdatesOutcome& outcome) {
  app.home.installerDue = outcome.installerDue;
}

void StartDueInstaller(LauncherApp& app) {
  if (!std::exchange(app.home.installerDue, false) || UpdateMustWait(app) || app.collectLogs.copying) return;
  std::string error;
  if (LaunchInstaller(app.update, InstallFolderArgument(app.state.installRoot), error)) {
    app.state.running = false;  // the installer replaces the launcher's files
    return;
  }
  SetStatus(app.home, error, true);
  app.home.updatesOpen = false;
}

bool CanOpenControls(const LauncherApp& app) {
  const LauncherState& state = app.state;
  return app.home.settingsOpen && state.gameProcess.id == 0 &&
         GameReady(InstallStateText(state.installRoot, state.launcherVersion, kGames[state.selectedGame]), app.setup,
                   state.selectedGame);
}

void RequestOpenControls(HomeScreen& home) {
  SetEnvVar("TW_OPEN_CONTROLS", "1");
  home.launchRequest = true;
}

// --- Game and set-up starts ---------------------------------------------------------------------

void FailMatchStart(LauncherApp& app, const std::string& reason) {
  UnsetEnvVar("TW_NET");
  UnsetEnvVar("TW_NET_PLAYERS");
  FailLobbyService(app.online, "The match could not start. " + reason);
  app.home.onlineOpen = true;
}

void ApplyHomeRequests(LauncherApp& app) {
  LauncherState& state = app.state;
  HomeScreen& home = app.home;
  // While the logs are read no game or set-up starts: a start rotates the very log being copied.
  // A match start waits (the copy takes a moment); other requests come from controls that are
  // disabled meanwhile, or are made again.
  if (app.collectLogs.copying) {
    if (home.launchRequest && home.onlineLaunch < 0) UnsetEnvVar("TW_OPEN_CONTROLS");
    home.launchRequest = home.setupRequest = false;
    return;
  }
  // A match start launches the online game itself, whatever card took the focus this frame; one
  // whose service has ended since (it waited for the logs) has no relay to play through.
  int onlineLaunch = std::exchange(home.onlineLaunch, -1);
  if (onlineLaunch >= 0 && app.online.state == Disconnected) {
    UnsetEnvVar("TW_NET");
    UnsetEnvVar("TW_NET_PLAYERS");
    home.launchRequest = false;
    home.onlineOpen = true;
    onlineLaunch = -1;
  }
  if (onlineLaunch >= 0) {
    state.selectedGame = onlineLaunch;
    home.setupRequest = false;
    home.launchRequest = true;
  }
  const bool ready = GameReady(InstallStateText(state.installRoot, state.launcherVersion, kGames[state.selectedGame]),
                               app.setup, state.selectedGame);
  if (home.setupRequest && app.setup.phase == SetupPhase::SetupIdle && !ready) {
    SaveLauncherState(state);
    const StatusMessage message = StartSetup(PickerContextOf(app), state.selectedGame);
    SetStatus(home, message.text, message.isError);
  } else if (home.launchRequest && ready) {
    SaveLauncherState(state);
    std::string error;
    const bool started = LaunchGame(state, state.selectedGame, error);
    UnsetEnvVar("TW_NET");
    UnsetEnvVar("TW_NET_PLAYERS");
    UnsetEnvVar("TW_OPEN_CONTROLS");
    if (!started) {
      SetStatus(home, error, true);
      if (onlineLaunch >= 0) FailMatchStart(app, error);
    } else {
      SetStatus(home, "", false);
      if (onlineLaunch >= 0) MatchGameStarted(app.online);
      SDL_HideWindow(app.window);
    }
  } else if (onlineLaunch >= 0) {
    const GameEntry& game = kGames[onlineLaunch];
    std::string text = InstallStateText(state.installRoot, state.launcherVersion, game);
    FailMatchStart(app, std::string(game.title) + ": " + (text.empty() ? "a set-up of it is running." : text));
  }
  home.launchRequest = home.setupRequest = false;
}

}  // namespace qm
