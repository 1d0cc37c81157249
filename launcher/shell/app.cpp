#include "shell/app.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include <cstdio>
#include <optional>

#include "core/catalogue.h"
#include "core/install_root.h"
#include "core/install_state.h"
#include "core/launcher_ini.h"
#include "game/launch.h"
#include "platform/app_entry.h"
#include "platform/env.h"
#include "setup/build_progress.h"
#include "setup/build_runner.h"
#include "setup/source_pickers.h"
#include "shell/command_line.h"
#include "shell/home_screen.h"
#include "shell/input_events.h"
#include "shell/look.h"
#include "shell/window_icon.h"

namespace qm {

bool IsHostedMode(const char* value) { return value && std::string_view(value) == "1"; }

namespace {

constexpr uint32_t kGameRunningPollMs = 100;
constexpr uint32_t kMinimizedSleepMs = 50;

float DisplayRefreshHz(SDL_Window* window) {
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
  return mode ? mode->refresh_rate : 0.0f;
}

// While a game runs the window is hidden and the loop only polls. Returns true while the game
// still runs (the pass ends there); false once it has ended or none runs.
bool SuperviseGame(LauncherApp& app, bool& quitDuringGame) {
  LauncherState& state = app.state;
  if (state.gameProcess.id == 0) return false;
  int exitCode = 0;
  if (!ProcessEnded(state.gameProcess, exitCode)) {
    SDL_Delay(kGameRunningPollMs);
    SDL_Event event;
    while (SDL_PollEvent(&event))
      if (event.type == SDL_EVENT_QUIT) quitDuringGame = true;
    return true;
  }
  // The match's game ended: so does the online session, which then says how the match ended.
  if (app.online.matchGameRunning) MatchGameEnded(app.online, exitCode);
  if (quitDuringGame) {
    state.running = false;
    return false;
  }
  if (exitCode == 0)
    SetStatus(app.home, "", false);
  else
    SetStatus(app.home, GameStoppedText(state.playedGame, exitCode), true);
  // The game's own settings screen writes the same file: the windows show what it holds now.
  LoadGameSettings(state.installRoot, app.settings, nullptr);
  SDL_InitSubSystem(SDL_INIT_GAMEPAD);  // the launch released the gamepads
  SDL_ShowWindow(app.window);
  SDL_RaiseWindow(app.window);
  // Key and button releases that arrived while the game ran were drained above without reaching
  // ImGui; forget what it still believes held, as a focus loss would, so the next press counts.
  if (ImGui::GetCurrentContext()) {
    ImGui::GetIO().ClearInputKeys();
    ImGui::GetIO().ClearInputMouse();
  }
  return false;
}

// A file dialog's answer, left by SDL's dialog thread, goes to the source pickers.
void TakeDialogResult(LauncherApp& app) {
  // While the logs are read the answer waits: it may start a build, which rewrites its log.
  if (app.collectLogs.copying) return;
  std::string text;
  bool ready = false;
  {
    std::lock_guard lock(app.state.dialogResult.mutex);
    std::swap(ready, app.state.dialogResult.ready);
    text = app.state.dialogResult.text;
  }
  if (!ready) return;
  if (const auto message = OnSourcePicked(PickerContextOf(app), text))
    SetStatus(app.home, message->text, message->isError);
}

void DrawFrame(LauncherApp& app) {
  ImGui_ImplSDLRenderer3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  ImGui::NewFrame();
  DrawHomeScreen(app);
  ImGui::Render();
  SDL_SetRenderDrawColor(app.renderer, 8, 9, 14, 255);
  SDL_RenderClear(app.renderer);
  ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), app.renderer);
  SDL_RenderPresent(app.renderer);
  ++app.framesPresented;
}

void RunFrameLoop(LauncherApp& app, const FrameHook& afterFrame) {
  LauncherState& state = app.state;
  const SDL_WindowID windowId = SDL_GetWindowID(app.window);
  bool quitDuringGame = false;
  for (;;) {
    // The control connection is read on every pass, also while a game runs or the window is
    // minimized, so the lobby service never waits on a full socket; what it changes is drawn by
    // the next frame, and a match start is handed to the game in a drawn frame.
    PollLobbyService(app.online);
    // A match that starts while an offline game runs cannot have its game: it would start late,
    // when the other players no longer wait.
    if (state.gameProcess.id != 0 && !app.online.goRole.empty()) {
      app.online.goRole.clear();
      FailMatchStart(app, "A game is already running.");
    }
    if (SuperviseGame(app, quitDuringGame)) continue;
    if (quitDuringGame) break;
    TakeDialogResult(app);
    if (app.setup.phase == SetupPhase::Building)
      if (const auto exitCode = PollBuild(app.setup, double(SDL_GetTicks()) / 1000.0)) {
        const StatusMessage message = FinishBuild(app.setup, *exitCode, state.installRoot, state.launcherVersion);
        SetStatus(app.home, message.text, message.isError);
      }
    state.running = true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      ImGui_ImplSDL3_ProcessEvent(&event);
      HandleEvent(state, event, windowId);
      // A faster (or slower) display, or a new mode: pace to its refresh rate from now on.
      if (event.type == SDL_EVENT_WINDOW_DISPLAY_CHANGED || event.type == SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED)
        RetuneFramePacer(app.pacer, DisplayRefreshHz(app.window));
    }
    // A match start is taken in a drawn frame: a minimized window comes back for it at once, as
    // the other players wait.
    const bool matchWaiting = !app.online.goRole.empty();
    if (matchWaiting && (SDL_GetWindowFlags(app.window) & SDL_WINDOW_MINIMIZED)) {
      SDL_RestoreWindow(app.window);
      SDL_RaiseWindow(app.window);
    }
    if ((SDL_GetWindowFlags(app.window) & SDL_WINDOW_MINIMIZED) && !matchWaiting) {
      SDL_Delay(kMinimizedSleepMs);
    } else {
      DrawFrame(app);
      state.padCodes.clear();  // consumed by the home screen's frame
      if (afterFrame) afterFrame(app);
      ApplyHomeRequests(app);
      StartDueInstaller(app);
      if (const uint64_t delay = FrameDelayNs(app.pacer, SDL_GetTicksNS())) SDL_DelayPrecise(delay);
    }
    if (!state.running) break;
  }
}

}  // namespace

// Start-up steps 10 to 19: window, renderer, icon, background, a --play start, ImGui with the
// launcher's look, the game settings. False when the window or renderer cannot be created.
bool OpenLauncherWindow(LauncherApp& app, std::optional<int> playRequest) {
  LauncherState& state = app.state;
  if (app.scale <= 0) app.scale = SDL_GetDisplayContentScale(SDL_GetPrimaryDisplay());
  if (app.scale <= 0) app.scale = 1.0f;
  const float s = app.scale;
  app.window = SDL_CreateWindow("Quillmarch", int(1180 * s), int(720 * s), SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!app.window) return false;
  app.renderer = SDL_CreateRenderer(app.window, nullptr);
  if (!app.renderer) return false;
  SDL_SetWindowMinimumSize(app.window, int(900 * s), int(600 * s));
  const bool vsync = SDL_SetRenderVSync(app.renderer, 1);
  app.pacer = MakeFramePacer(DisplayRefreshHz(app.window), vsync);
  SetWindowIcon(app.window);
  int pixelWidth = 0, pixelHeight = 0;
  SDL_GetWindowSizeInPixels(app.window, &pixelWidth, &pixelHeight);
  LoadBackground(state, app.renderer, pixelHeight);

  if (playRequest) {
    state.selectedGame = *playRequest;
    const GameEntry& game = kGames[state.selectedGame];
    const std::string text = InstallStateText(state.installRoot, state.launcherVersion, game);
    std::string error;
    if (!text.empty())
      SetStatus(app.home, std::string(game.title) + ": " + text, true);
    else if (!LaunchGame(state, state.selectedGame, error))
      SetStatus(app.home, error, true);
  }
  if (state.gameProcess.id == 0) SDL_ShowWindow(app.window);  // else shown when the game ends

  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ApplyTheme(s);
  app.fonts = LoadFonts(s);
  ImGui_ImplSDL3_InitForSDLRenderer(app.window, app.renderer);
  // ImGui never reads a gamepad itself: the home screen feeds it keys from padCodes.
  ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_Manual, nullptr, 0);
  ImGui_ImplSDLRenderer3_Init(app.renderer);
  LoadGameSettings(state.installRoot, app.settings);
  return true;
}

void CloseLauncherWindow(LauncherApp& app) {
  SaveLauncherState(app.state);
  ResetLobbyService(app.online);  // the service sees the connection close, leaves its room and ends
  StopUpdateWork(app.update);     // a check or download still running ends now, not at its time-out
  ImGui_ImplSDLRenderer3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  if (app.state.backgroundTexture) SDL_DestroyTexture(app.state.backgroundTexture);
  app.state.backgroundTexture = nullptr;
  SDL_DestroyRenderer(app.renderer);
  app.renderer = nullptr;
  SDL_DestroyWindow(app.window);
  app.window = nullptr;
  SDL_Quit();
  // A running Add to Steam may have shut Steam down and not yet started it again: the window is
  // gone, but the process stays until the worker is done (bounded: its wait for Steam to close is
  // 30 s).
  if (!WaitForAddToSteam(*app.steamAdd, std::chrono::seconds(45)))
    std::fprintf(stderr, "Add to Steam was still running at exit.\n");
}

int RunLauncher(const std::vector<std::string>& arguments, const RunOptions& options) {
  LauncherApp app;
  LauncherState& state = app.state;
  state.hostedMode = IsHostedMode(GetEnvVar("VADUREZIZUVAZO").value_or("").c_str());
  app.steamAdd->session = SteamSessionOf(StartEnvironment());

  const CommandLine command = ScanCommandLine(arguments);
  if (command.prepare)
    return RunPrepare(arguments, options.installRoot.empty() ? FindInstallRoot() : options.installRoot);

  SDL_SetHint("SDL_HIDAPI_LIBUSB", "1");
  SDL_SetHint("SDL_HIDAPI_LIBUSB_GAMECUBE", "1");
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_GAMECUBE", "1");
  // The window's class (X11) and app id (Wayland): docks and Steam's Game Mode match it with the
  // menu entry's StartupWMClass and its icon.
  SDL_SetHint(SDL_HINT_APP_ID, "quillmarch");
  // The launcher's one text field (the room code) is a single line: Return ends the input, and on
  // a Steam Deck Steam shows its single-line keyboard, which Enter dismisses.
  SDL_SetHint(SDL_HINT_RETURN_KEY_HIDES_IME, "1");
  const bool headless = command.playRequest && state.hostedMode;
  // The status report needs no window, so no display either (it is run over ssh or by a service).
  const bool statusOnly = IsStatusRequest(arguments);
  if (!headless && !statusOnly) KeepControllerLibraryLoaded();
  if (!headless && !statusOnly && !SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    std::fprintf(stderr, "Could not initialise SDL: %s\n", SDL_GetError());
    return 1;
  }
  state.installRoot = options.installRoot.empty() ? FindInstallRoot() : options.installRoot;
  LoadLauncherState(state);
  state.launcherVersion = ReadLauncherVersion(state.installRoot);

  if (statusOnly) {
    WriteStatusFile(state.installRoot, state.launcherVersion);
    SDL_Quit();
    return 0;
  }
  if (headless) return RunHeadless(state, *command.playRequest);

  // The release check, at once (never for a "dev" build, nor in hosted mode, where an outside
  // front end updates the launcher).
  app.update.installedVersion = state.launcherVersion;
  app.update.host = options.updateHost;
  // An update handed over in an earlier run that did not install is told at once, with the
  // download offered again (the check below finds it).
  if (!state.hostedMode && TakeFailedUpdate(app.update, state.installRoot)) app.home.updatesOpen = true;
  if (state.launcherVersion != "dev" && !state.hostedMode) StartUpdateCheck(app.update);
  app.scale = options.contentScale;
  if (!OpenLauncherWindow(app, command.playRequest)) {
    std::fprintf(stderr, "Could not create the window: %s\n", SDL_GetError());
    return 1;
  }
  RunFrameLoop(app, options.afterFrame);
  CloseLauncherWindow(app);
  return 0;
}

int LauncherMain(int argc, char** argv) {
  StartEnvironment();  // kept before the launcher sets anything, for the programs it starts for the user
  std::vector<std::string> arguments;
  arguments.reserve(size_t(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
  return RunLauncher(arguments);
}

}  // namespace qm
