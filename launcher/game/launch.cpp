/*
 * Starts the selected game as a child process. It makes the logs folder, keeps the previous log as
 * <id>.prev.log, and sets or clears the game's environment variables. It then lets go of the
 * gamepads so the game can open them, and records the started process in the launcher state.
 * GameStoppedText builds the message shown when the game ends.
 */
#include "game/launch.h"

#include <SDL3/SDL_init.h>

#include "core/catalogue.h"
#include "core/install_state.h"
#include "core/launcher_state.h"
#include "core/paths.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace qm {

// Reads the low 32 bits as signed: 3221225477 gives -1073741819, and 139 stays 139.
std::string SignedExitCode(int64_t code) { return std::to_string(int32_t(uint32_t(code))); }

std::string GameStoppedText(int game, int64_t exitCode) {
  const GameEntry& entry = kGames[game];
  return std::string(entry.title) + " stopped with code " + SignedExitCode(exitCode) + ". Log: logs/" +
         std::string(entry.id) + ".log";
}

bool LaunchGame(LauncherState& state, int index, std::string& errorText) {
  const GameEntry& entry = kGames[index];
  const Path logs = state.installRoot / "logs";
  std::string error;
  if (!CreateFolders(logs, error)) {
    errorText = error;
    return false;
  }
  const Path log = logs / Utf8Path(std::string(entry.id) + ".log");
  const Path prev = logs / Utf8Path(std::string(entry.id) + ".prev.log");
  error.clear();
  // A false answer with an empty error means the log is absent. A non-empty error means the check
  // itself failed, and that stops the launch.
  if (PathExists(log, &error)) {
    RenameReplacing(log, prev, error);  // a failed rename is ignored: the log is then overwritten
  } else if (!error.empty()) {
    errorText = error;
    return false;
  }
  const Path exe = GameExePath(state.installRoot, entry);

  SetEnvVar("TW_WATCHDOG", "0");
  bool fullscreen = state.gameFullscreen;
  // Hosted mode adds fullscreen only for exactly "bigpicture"; "BigPicture" does not count.
  if (state.hostedMode && !fullscreen) fullscreen = GetEnvVar("VADUREZIZUVAZO_MODE") == "bigpicture";
  // The variable is cleared rather than left alone, so a TW_FULLSCREEN inherited by the launcher
  // does not reach the game when fullscreen is off.
  if (fullscreen)
    SetEnvVar("TW_FULLSCREEN", "1");
  else
    UnsetEnvVar("TW_FULLSCREEN");
  UnsetEnvVar("TW_NO_AUDIO");

  // Let go of the controllers so that the game can open them. Headless play never had them.
  const bool hadGamepads = SDL_WasInit(SDL_INIT_GAMEPAD) != 0;
  if (hadGamepads) SDL_QuitSubSystem(SDL_INIT_GAMEPAD);

  ProcessSpec spec;
  spec.program = exe;
  spec.workingFolder = exe.parent_path();
  spec.logFile = log;
  spec.endWithParent = state.headlessPlay;
  ProcessHandle process;
  int code = 0;
  if (!StartProcess(spec, process, code)) {
    errorText = "Could not start " + PathUtf8(exe) + " (error " + std::to_string(code) + ").";
    // The gamepad subsystem is brought back only if it was running before, so a failed start
    // leaves the launcher's input as it was.
    if (hadGamepads) SDL_InitSubSystem(SDL_INIT_GAMEPAD);
    return false;
  }
  state.gameProcess = process;
  state.playedGame = index;
  return true;
}

}  // namespace qm
