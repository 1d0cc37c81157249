/*
 * Works out what one game's set-up left in the install, deletes it, and draws the settings section
 * that offers the removal. RemovalPaths lists the targets relative to the root. RemoveGameBuild
 * joins each one to the root, skips the missing ones, deletes the rest and reports the count.
 * DrawRemoveSection refreshes a per-game in-use flag in RemoveState at most once a second. It
 * keeps a game's Remove buttons disabled while that game is absent, a set-up or game is busy, or
 * the flag is set.
 */
#include "setup/remove_build.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <chrono>

#include "core/catalogue.h"
#include "core/install_state.h"
#include "core/paths.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace qm {

bool GamePresent(const std::filesystem::path& root, int game) {
  const GameEntry& entry = kGames[game];
  // Either file alone is enough, so a game with only its extracted image still counts as present
  // and can be removed.
  return PathExists(GameDllPath(root, entry)) || PathExists(root / "assets" / Utf8Path(std::string(entry.id) + ".elf"));
}

std::vector<std::filesystem::path> RemovalPaths(int game, bool deleteModFiles) {
  const GameEntry& entry = kGames[game];
  const std::string id(entry.id);
  const std::filesystem::path build = std::filesystem::path("runtime") / Utf8Path(entry.buildFolder);
  // The order is fixed: four build entries, the generated folder at index 4, then eight asset
  // files, which makes 13 paths. The mod folder added below makes 14.
  std::vector<std::filesystem::path> paths = {build / "game.dll", build / "game.pdb", build / "gameobj",
                                              build / "quillmarch_version.txt",
                                              Utf8Path(game == 0 ? "generated" : "generated_" + id)};
  for (const char* suffix : {".elf", ".functions.toml", ".branches.bin", ".jumptargets.bin", ".layout.bin",
                             ".layout.json", ".splices.bin", ".toggles.bin"})
    paths.push_back(std::filesystem::path("assets") / Utf8Path(id + suffix));
  if (deleteModFiles && game != 0) {
    const std::string_view source = entry.sourceFolder;
    // Only the first segment of the source folder is removed: "A/B/C" gives "A". If there is no
    // '/', find returns npos and substr keeps the whole string.
    paths.push_back(Utf8Path(source.substr(0, source.find('/'))));
  }
  return paths;
}

std::string RemoveGameBuild(const std::filesystem::path& root, int game, bool alsoDeleteModFiles) {
  uint64_t count = 0;
  bool failed = false;
  for (const auto& relative : RemovalPaths(game, game != 0 && alsoDeleteModFiles)) {
    std::string error;
    const std::filesystem::path path = root / relative;
    // A missing path is skipped quietly. Only an existence check that fails with an error text
    // counts as a failure.
    if (!PathExists(path, &error)) {
      failed = failed || !error.empty();
      continue;
    }
    // RemoveTree is written before `|| failed` so it still runs after an earlier failure. It adds
    // the files and folders it removed to count, for example a dll, the gameobj folder and its 10
    // objects give 12.
    failed = !RemoveTree(path, count) || failed;
  }
  std::string message = std::string(kGames[game].title) + " removed (" + std::to_string(count) + " files).";
  if (failed) message += " Some files were in use.";
  return message;
}

bool BuildInUse(const std::filesystem::path& root, int game) {
  const GameEntry& entry = kGames[game];
  const auto writtenLately = [](const std::filesystem::path& log) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(log, ec);
    const auto age = std::filesystem::file_time_type::clock::now() - written;
    // An age in [0 s, 10 s) counts as recent. A failed lookup (ec set, for example no log) gives
    // false.
    return !ec && age >= std::chrono::seconds(0) && age < std::chrono::seconds(10);  // a future time: a clock off
  };
  return writtenLately(root / "logs" / (std::string(entry.id) + ".log")) ||
         writtenLately(root / "logs" / ("setup_" + std::string(entry.id) + ".log")) ||
         ProgramRunning(GameExePath(root, entry));
}

void DrawRemoveSection(float s, bool busy, const std::filesystem::path& root, RemoveState& state) {
  const uint64_t now = SDL_GetTicks();
  // A zero timestamp forces the first check. After that the flags are refreshed only when 1000 ms
  // have passed, so the file and process probes do not run every frame.
  if (state.inUseCheckedMs == 0 || now - state.inUseCheckedMs >= 1000) {
    // Only present games are probed, so an absent game's flag is always false.
    for (int i = 0; i < kGameCount; ++i) state.inUse[i] = GamePresent(root, i) && BuildInUse(root, i);
    state.inUseCheckedMs = now;
  }
  ImGui::TextUnformatted("Remove a game");
  ImGui::Separator();
  ImGui::TextWrapped(
      "Deletes a game's build from this PC (about 1-2 GB). Your saves and settings stay; SET UP builds it again.");
  for (int i = 0; i < kGameCount; ++i) {
    const GameEntry& entry = kGames[i];
    // The ID scope gives each row its own "Remove" button and "confirm" popup, so OpenPopup and
    // BeginPopupModal meet under the same ID.
    ImGui::PushID(i);
    const bool present = GamePresent(root, i);
    ImGui::BeginDisabled(!present || busy || state.inUse[i]);
    if (ImGui::Button("Remove")) ImGui::OpenPopup("confirm");
    ImGui::EndDisabled();
    ImGui::SameLine();
    const std::string title = std::string(entry.title) + (present ? "" : "  (not set up)");
    ImGui::TextUnformatted(title.c_str());
    if (ImGui::BeginPopupModal("confirm", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::Text("Remove %s?", std::string(entry.title).c_str());
      // The checkbox appears only for mod games because RemovalPaths ignores the flag for game 0.
      // Its value is shared by all rows and kept between dialogs.
      if (i != 0)
        ImGui::Checkbox("Also delete the copied mod files (you will need the download again)",
                        &state.alsoDeleteModFiles);
      ImGui::BeginDisabled(busy || state.inUse[i]);  // it may have come into use since it opened
      if (ImGui::Button("Remove", ImVec2(120 * s, 0))) {
        // The removal runs inside this frame, and its message stays under the section until the
        // next removal replaces it.
        state.removeMessage = RemoveGameBuild(root, i, state.alsoDeleteModFiles);
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndDisabled();
      ImGui::SameLine();
      if (ImGui::Button("Cancel", ImVec2(120 * s, 0))) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
  if (!state.removeMessage.empty()) ImGui::TextDisabled("%s", state.removeMessage.c_str());
}

}  // namespace qm
