#include "steam/steam_section.h"

#include <imgui.h>

#include <string>

#include "steam/add_to_steam.h"

namespace qm {

const char* AddToSteamLabel(bool busy) { return busy ? "Adding..." : "Add to Steam"; }

void DrawSteamSection(const std::shared_ptr<SteamAddStatus>& status, const std::filesystem::path& installRoot) {
  ImGui::TextUnformatted("Steam");
  ImGui::Separator();
  // Where Steam is the session (or started the launcher) it is never closed, and the text says so.
  const std::string sessionNote = SteamSessionNote(status->session);
  ImGui::TextWrapped("%s",
                     ("Adds Quillmarch to your Steam library (for Big Picture, Steam Deck-style controller "
                      "setup, and launching from Steam). " +
                      (sessionNote.empty() ? std::string("Steam closes and reopens if it is running.") : sessionNote))
                         .c_str());
  const bool busy = status->busy.load();
  ImGui::BeginDisabled(busy);
  // The same id whatever the label, so keyboard and gamepad focus stay on the button.
  const std::string label = std::string(AddToSteamLabel(busy)) + "###add_to_steam";
  if (ImGui::Button(label.c_str())) StartAddToSteam(status, installRoot);
  ImGui::EndDisabled();
  std::string text;
  {
    std::lock_guard<std::mutex> guard(status->lock);
    text = status->text;
  }
  if (!text.empty()) {
    // Wrapped: the longer outcomes are wider than the window.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
  }
}

}  // namespace qm
