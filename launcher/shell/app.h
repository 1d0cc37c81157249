// The launcher's process: start-up, the frame loop with its three conditions (home, minimized,
// game running) and the orderly shutdown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collect_logs/collect_logs.h"
#include "core/launcher_state.h"
#include "game/game_settings.h"
#include "online/online_session.h"
#include "online/online_window.h"
#include "setup/remove_build.h"
#include "setup/setup_job.h"
#include "shell/frame_pacer.h"
#include "shell/home_screen.h"
#include "shell/look.h"
#include "steam/add_to_steam.h"
#include "update/update_state.h"

struct SDL_Window;
struct SDL_Renderer;

namespace qm {

struct LauncherApp {
  LauncherState state;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  float scale = 0.0f;  // the primary display's content scale; set when the window opens
  Fonts fonts;
  HomeScreen home;
  GameSettings settings;
  SetupJob setup;
  RemoveState removeState;
  OnlineSession online;
  OnlineWindow onlineWindow;
  UpdateState update;
  CollectLogsJob collectLogs;
  std::shared_ptr<SteamAddStatus> steamAdd = std::make_shared<SteamAddStatus>();
  FramePacer pacer;
  uint64_t framesPresented = 0;
};

// Called after each presented frame; tests and benchmarks use it to drive and observe the loop.
using FrameHook = std::function<void(LauncherApp&)>;

struct RunOptions {
  FrameHook afterFrame = {};
  std::filesystem::path installRoot = {};  // empty: found from the executable's folder
  float contentScale = 0;                  // 0: the primary display's (tests pick another)
  std::string updateHost = {};             // empty: the update server compiled in (tests pick another)
};

// The entry function: command-line modes, then the windowed launcher. Returns the exit code.
int RunLauncher(const std::vector<std::string>& arguments, const RunOptions& options = {});

// Start-up steps 10 to 19 (window, renderer, look, a --play start, ImGui, game settings), after
// SDL is initialised and the install root, launcher.ini and VERSION are read. The scale is the
// primary display's unless app.scale was set before. False when the window or renderer cannot be
// made.
bool OpenLauncherWindow(LauncherApp& app, std::optional<int> playRequest);

// The shutdown after the loop: saves launcher.ini, shuts ImGui and SDL down in order.
void CloseLauncherWindow(LauncherApp& app);

// Hosted mode: an outside front end set "VADUREZIZUVAZO" to exactly "1".
bool IsHostedMode(const char* value);

// SDL's application runner calls this.
int LauncherMain(int argc, char** argv);

}  // namespace qm
