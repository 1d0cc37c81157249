// Drawing of the "Updates" window. Text from the server (tag, notes, messages) is always drawn as
// text, never used as a format.
#include "update/updates_window.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace qm {

namespace {

constexpr const char* kWaitText = "Wait for the game or the set up to finish first.";

}  // namespace

std::string ProgressText(uint64_t received, uint64_t expected) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f / %.0f MB", double(received) / 1048576.0, double(expected) / 1048576.0);
  return text;
}

std::filesystem::path InstallFolderArgument(const std::filesystem::path& root) {
  auto text = root.native();
  while (text.size() > 1 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return std::filesystem::path(text);
}

UpdatesOutcome DrawUpdatesWindow(bool& open, UpdateState& update, const UpdatesContext& context) {
  UpdatesOutcome outcome;
  if (!open) return outcome;
  const float s = context.scale;
  const int32_t status = update.status.load();
  std::string latest, notes, message, failedVersion;
  {
    std::lock_guard guard(update.lock);
    latest = update.latestVersion;
    notes = update.releaseNotes;
    message = update.message;
    failedVersion = update.failedVersion;
  }
  ImGui::SetNextWindowSize(ImVec2(520 * s, 320 * s), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20 * s, 16 * s));
  const bool visible = ImGui::Begin("Updates", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  if (visible) {
    ImGui::Text("Installed: %s", context.launcherVersion.c_str());
    if (!failedVersion.empty() && status != Downloading && status != Downloaded)
      ImGui::TextColored(ImGui::GetStyle().Colors[ImGuiCol_PlotHistogram], "%s",
                         ("The update to " + failedVersion + " did not install; this version was kept.").c_str());
    switch (status) {
      case Checking:
        ImGui::TextUnformatted("Checking for updates...");
        break;
      case UpToDate:
        ImGui::TextUnformatted("You have the latest version.");
        break;
      case UpdateAvailable:
      case Downloading:
      case Downloaded:
        ImGui::Text("New version: %s", latest.c_str());
        if (context.busy && status != Downloading)
          ImGui::TextColored(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled], "%s", kWaitText);
        break;
      case Failed:
        ImGui::TextWrapped("%s", message.c_str());
        break;
      default:
        break;
    }
    ImGui::Separator();
    // What is left above the button row (the spacing before it, the button, the bottom padding), so
    // that the window needs no scroll bar.
    const float below = ImGui::GetStyle().ItemSpacing.y + 40 * s + 16 * s;
    const float height = std::max(0.0f, ImGui::GetWindowHeight() - ImGui::GetCursorPosY() - below);
    if (status > UpToDate && !notes.empty()) {
      if (ImGui::BeginChild("notes", ImVec2(-1, height), ImGuiChildFlags_Borders))
        ImGui::TextWrapped("%s", notes.c_str());
      ImGui::EndChild();
    } else {
      ImGui::Dummy(ImVec2(0, height));
    }
    switch (status) {
      case UpdateAvailable:
        ImGui::BeginDisabled(context.busy);
        if (ImGui::Button("Download and install", ImVec2(-1, 40 * s))) StartInstallerDownload(update);
        ImGui::EndDisabled();
        break;
      case Downloading: {
        const uint64_t received = update.progress.received.load(), expected = update.progress.expected.load();
        const float fraction = expected >= 1 ? float(double(received) / double(expected)) : 0.0f;
        ImGui::ProgressBar(fraction, ImVec2(-1, 0), ProgressText(received, expected).c_str());
        break;
      }
      case Downloaded:
        // The installer replaces the launcher's files: never while a game or a build uses them.
        outcome.installerDue = !context.busy;
        break;
      default:
        ImGui::BeginDisabled(CheckMustWait(update));
        if (ImGui::Button("Check for updates", ImVec2(-1, 40 * s))) StartUpdateCheck(update);
        ImGui::EndDisabled();
        break;
    }
  }
  ImGui::End();
  return outcome;
}

}  // namespace qm
