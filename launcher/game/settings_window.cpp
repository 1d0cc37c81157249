#include "game/settings_window.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>

#include "platform/env.h"
#include "steam/steam_section.h"

namespace qm {

const std::array<std::string_view, 6> kResolutions = {"1280x720",  "1600x900",  "1920x1080",
                                                      "2560x1440", "3200x1800", "3840x2160"};
const std::array<Choice, 2> kMsaaChoices = {{{1, "", "Off"}, {4, "", "4x"}}};
const std::array<Choice, 5> kAnisoChoices = {
    {{1, "", "Off"}, {2, "", "2x"}, {4, "", "4x"}, {8, "", "8x"}, {16, "", "16x"}}};
const std::array<Choice, 4> kBackendChoices = {
    {{0, "auto", "Automatic"}, {1, "d3d12", "Direct3D 12"}, {2, "vulkan", "Vulkan"}, {3, "d3d11", "Direct3D 11"}}};

int MsaaIndex(const GameSettings& settings) { return settings.gfx_msaa == 4 ? 1 : 0; }

int AnisoIndex(const GameSettings& settings) {
  switch (settings.gfx_aniso) {
    case 16:
      return 4;
    case 8:
      return 3;
    case 4:
      return 2;
    case 2:
      return 1;
    default:
      return 0;
  }
}

std::vector<Choice> OfferedBackendChoices() {
  std::vector<Choice> offered;
  for (const Choice& choice : kBackendChoices)
    if (SystemHasDirect3D() || !choice.word.starts_with("d3d")) offered.push_back(choice);
  return offered;
}

int BackendIndex(const GameSettings& settings) {
  if (settings.gfx_backend == "vulkan") return 2;
  if (settings.gfx_backend == "d3d12") return 1;
  if (settings.gfx_backend == "d3d11") return 3;
  return 0;
}

namespace {

ImVec4 Dimmed() { return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]; }

// A combo over a choice table; true when the user picked an entry other than the current one.
template <size_t N>
bool ChoiceCombo(const char* label, const std::array<Choice, N>& choices, int current, int& picked) {
  bool changed = false;
  if (ImGui::BeginCombo(label, choices[current].label.data())) {
    for (int i = 0; i < int(N); ++i) {
      if (ImGui::Selectable(choices[i].label.data(), i == current) && i != current) {
        picked = i;
        changed = true;
      }
      if (i == current) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  return changed;
}

bool VolumeSlider(const char* text, const char* id, int32_t& value) {
  ImGui::TextUnformatted(text);
  ImGui::SetNextItemWidth(-1);  // the full width of the window
  // Ctrl+click (or Enter under keyboard navigation) turns the slider into a text field; typed
  // values are clamped like dragged ones, so the file only ever gets 0 to 100.
  int v = value;
  const bool changed = ImGui::SliderInt(id, &v, 0, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp);
  value = std::clamp(v, 0, 100);
  return changed;
}

// Each change is saved over what the file holds now: the game's own settings screen writes the
// same file, and what it changed must survive a change made here.
void DrawVolume(GameSettings& settings, const std::filesystem::path& root) {
  ImGui::TextUnformatted("Volume");
  ImGui::Separator();
  GameSettings before = settings;
  bool changed = VolumeSlider("Master", "##master", settings.master);
  changed |= VolumeSlider("Music", "##music", settings.music);
  changed |= VolumeSlider("Sound effects and voices", "##sfx", settings.sfx);
  if (changed) SaveGameSettingsChange(root, settings, before);
  ImGui::Spacing();
  if (ImGui::Button("Reset to 100%")) {
    before = settings;
    before.master = before.music = before.sfx = -1;  // all three are set, whatever the file holds
    settings.master = settings.music = settings.sfx = 100;
    SaveGameSettingsChange(root, settings, before);
  }
  ImGui::Spacing();
  // Wrapped, not broken by hand: a wider font or another scale must not push it past the window.
  ImGui::PushStyleColor(ImGuiCol_Text, Dimmed());
  ImGui::TextWrapped(
      "Applies the next time a game starts. Works in all three games and online (only your own "
      "speakers change).");
  ImGui::PopStyleColor();
  ImGui::Spacing();
}

// The graphics APIs of this system. A value in the file that this system does not offer (another
// system's Direct3D) is shown by its name and kept until the user picks an entry; one the launcher
// does not know shows as "Automatic", kept the same way.
bool BackendCombo(GameSettings& settings) {
  bool changed = false;
  if (ImGui::BeginCombo("Graphics API", kBackendChoices[size_t(BackendIndex(settings))].label.data())) {
    for (const Choice& choice : OfferedBackendChoices()) {
      const bool selected = choice.word == settings.gfx_backend;
      if (ImGui::Selectable(choice.label.data(), selected) && !selected) {
        settings.gfx_backend = choice.word;
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  return changed;
}

void DrawGraphics(GameSettings& settings, const std::filesystem::path& root, float s) {
  ImGui::TextUnformatted("Graphics");
  ImGui::Separator();
  GameSettings before = settings;
  bool changed = false;
  char preview[32];
  std::snprintf(preview, sizeof preview, "%dx%d", int(settings.window_width), int(settings.window_height));
  ImGui::SetNextItemWidth(220 * s);
  if (ImGui::BeginCombo("Window resolution", preview)) {
    for (std::string_view entry : kResolutions) {
      const bool current = entry == preview;
      // Picking the current entry again counts as a change too.
      if (ImGui::Selectable(entry.data(), current)) {
        int w = 0, h = 0;
        if (std::sscanf(entry.data(), "%dx%d", &w, &h) == 2) {
          settings.window_width = w;
          settings.window_height = h;
          before.window_width = -1;  // saved even when it is the one shown
          changed = true;
        }
      }
      if (current) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  int picked = 0;
  ImGui::SetNextItemWidth(220 * s);
  if (ChoiceCombo("Anti-aliasing (MSAA)", kMsaaChoices, MsaaIndex(settings), picked)) {
    settings.gfx_msaa = kMsaaChoices[picked].value;
    changed = true;
  }
  ImGui::SetNextItemWidth(220 * s);
  if (ChoiceCombo("Anisotropic filtering", kAnisoChoices, AnisoIndex(settings), picked)) {
    settings.gfx_aniso = kAnisoChoices[picked].value;
    changed = true;
  }
  ImGui::SetNextItemWidth(220 * s);
  changed |= BackendCombo(settings);
  changed |= ImGui::Checkbox("VSync", &settings.gfx_vsync);
  if (changed) SaveGameSettingsChange(root, settings, before);
  ImGui::TextColored(Dimmed(), "In a game: F10 or L3+R3 opens the same settings.");
  ImGui::Spacing();
}

void DrawControls(bool& open, bool canOpenControls, bool& openControls) {
  ImGui::TextUnformatted("Controls");
  ImGui::Separator();
  ImGui::TextWrapped(
      "Rebind buttons, sticks and triggers for players 1-4 (keyboard or any controller). In a game, press F1 at "
      "any time. Saved for all three games.");
  ImGui::BeginDisabled(!canOpenControls);
  if (ImGui::Button("Open controls (starts the selected game)")) {
    openControls = true;
    open = false;
  }
  ImGui::EndDisabled();
  if (!canOpenControls) ImGui::TextColored(Dimmed(), "Set up the selected game first.");
  ImGui::Spacing();
}

}  // namespace

void DrawSettingsWindow(bool& open, float scale, bool canOpenControls, bool& openControls, bool busy,
                        GameSettings& settings, const std::filesystem::path& installRoot, RemoveState& removeState,
                        const std::shared_ptr<SteamAddStatus>& steamAdd) {
  if (!open) return;
  const float s = scale;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // 520s wide, as high as the contents: the constraint keeps automatic resizing to the height.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520 * s, 0), ImVec2(520 * s, FLT_MAX));
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22 * s, 18 * s));
  const bool visible =
      ImGui::Begin("Settings", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  if (visible) {
    DrawVolume(settings, installRoot);
    DrawGraphics(settings, installRoot, s);
    DrawControls(open, canOpenControls, openControls);
    DrawSteamSection(steamAdd, installRoot);
    ImGui::Spacing();
    DrawRemoveSection(s, busy, installRoot, removeState);
  }
  ImGui::End();
}

}  // namespace qm
