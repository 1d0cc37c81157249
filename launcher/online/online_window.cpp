// Drawing of the online window; every input goes to an action of online_actions.cpp.
#include "online/online_window.h"

#include <SDL3/SDL_clipboard.h>
#include <imgui.h>

#include "core/catalogue.h"
#include "core/install_state.h"

namespace qm {

namespace {

const ImVec4 kStatusNormal(0.7f, 0.74f, 0.82f, 1.0f), kStatusError(1.0f, 0.55f, 0.48f, 1.0f),
    kCodeColour(1.0f, 0.85f, 0.4f, 1.0f);

ImVec4 Dimmed() { return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]; }

void DimmedWrapped(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, Dimmed());
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

int FilterCodeChar(ImGuiInputTextCallbackData* data) {
  const unsigned c = CodeCharFilter(data->EventChar);
  if (c == 0) return 1;
  data->EventChar = ImWchar(c);
  return 0;
}

void DrawNetcode(GameSettings& settings, const std::filesystem::path& root, float s) {
  const GameSettings before = settings;  // each change is saved over what the file holds now
  ImGui::SetNextItemWidth(320 * s);
  const int mode = int(settings.net_mode);
  if (ImGui::BeginCombo("Netcode", NetModeLabel(settings.net_mode).data())) {
    for (int i = 0; i < 3; ++i) {
      if (ImGui::Selectable(NetModeLabel(NetMode(i)).data(), i == mode) && i != mode) {
        settings.net_mode = NetMode(i);
        SaveGameSettingsChange(root, settings, before);
      }
      if (i == mode) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  static const char* const kDelays[] = {"Auto (from the ping)",
                                        "1 frame",
                                        "2 frames",
                                        "3 frames",
                                        "4 frames",
                                        "5 frames",
                                        "6 frames",
                                        "7 frames",
                                        "8 frames"};
  ImGui::SetNextItemWidth(320 * s);
  const int item = NetDelayItem(settings.net_delay);
  if (ImGui::BeginCombo("Input delay", kDelays[item])) {
    for (int i = 0; i < 9; ++i) {
      if (ImGui::Selectable(kDelays[i], i == item) && i != item) {
        settings.net_delay = NetDelayValue(i);
        SaveGameSettingsChange(root, settings, before);
      }
      if (i == item) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  DimmedWrapped("When you host, these apply to both players. In a match: F2 shows ping and sync.");
  ImGui::Separator();
}

void DrawSignedInRoomArea(OnlineSession& session, OnlineWindow& window, float s) {
  const bool requestPending = RoomRequestPending(session);
  ImGui::SeparatorText("Host a room");
  ImGui::RadioButton("Public", &window.privateChoice, 0);
  ImGui::SameLine();
  ImGui::RadioButton("Private (code + invites)", &window.privateChoice, 1);
  const bool privateRoom = window.privateChoice == 1;
  DimmedWrapped(privateRoom ? "Hidden from the list. Friends join with the room code or a Steam invite."
                            : "Shows in everyone's room list (same game and Quillmarch version).");
  ImGui::BeginDisabled(requestPending);
  if (ImGui::Button(privateRoom ? "Host private room" : "Host public room")) HostRoom(session, privateRoom);
  ImGui::EndDisabled();

  ImGui::SeparatorText("Join with a code");
  ImGui::SetNextItemWidth(140 * s);
  const bool entered = ImGui::InputTextWithHint(
      "##code", "ABC-DEF", window.codeInput, sizeof window.codeInput,
      ImGuiInputTextFlags_CallbackCharFilter | ImGuiInputTextFlags_EnterReturnsTrue, FilterCodeChar);
  const bool complete = CodeComplete(window.codeInput);
  ImGui::SameLine();
  ImGui::BeginDisabled(!complete || requestPending);
  const bool pressed = ImGui::Button("Join room");
  ImGui::EndDisabled();
  if ((pressed || entered) && complete && !requestPending) JoinByCode(session, window.codeInput);

  ImGui::SeparatorText("Public rooms");
  ImGui::BeginDisabled(session.searching);
  if (ImGui::Button(session.searching ? "Searching..." : "Refresh")) RequestRoomList(session);
  ImGui::EndDisabled();
  if (ImGui::BeginChild("##lobbies", ImVec2(-1, 150 * s), ImGuiChildFlags_Borders)) {
    if (session.rooms.empty() && !session.searching) {
      DimmedWrapped("No public rooms for this game and version. Host one, or join a friend's with a code.");
    } else {
      // The row actions send commands only; the list itself changes when events arrive.
      for (const RoomEntry& room : session.rooms) {
        ImGui::PushID(room.lobbyId.c_str());
        ImGui::BeginDisabled(!RoomJoinable(room) || requestPending);
        if (ImGui::Button("Join")) JoinRoom(session, room);
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(requestPending);
        if (ImGui::Button("Watch")) WatchRoom(session, room);
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::Text("%s  (%d/2)%s", room.name.c_str(), int(room.players), room.started ? "  in match" : "");
        ImGui::PopID();
      }
    }
  }
  ImGui::EndChild();
}

void DrawRoomArea(OnlineSession& session, float s) {
  const bool hosting = session.state == Hosting;
  if (session.isPrivate) {
    ImGui::TextUnformatted("Private room   Code:");
    ImGui::SameLine();
    const std::string code = FormatRoomCode(session.roomCode);
    ImGui::TextColored(kCodeColour, "%s", code.c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton("Copy")) SDL_SetClipboardText(code.c_str());
  } else {
    ImGui::TextUnformatted("Public room");
  }

  ImGui::SeparatorText("Players");
  const MemberEntry* bySlot[5] = {};
  bool anyWatcher = false;
  for (const MemberEntry& member : session.members) {
    if (member.slot >= 1 && member.slot <= 4) bySlot[member.slot] = &member;
    if (member.slot == 0) anyWatcher = true;
  }
  const MemberEntry* kick = nullptr;  // acted on after drawing, as it changes nothing drawn here
  for (int slot = 1; slot <= 4; ++slot) {
    ImGui::PushID(slot);
    if (const MemberEntry* member = bySlot[slot]) {
      ImGui::Text("P%d  %s%s", slot, member->name.c_str(), slot == 1 ? "  (host)" : "");
      if (slot > 1 && hosting) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Kick")) kick = member;
      }
    } else {
      ImGui::TextColored(Dimmed(), "P%d  open", slot);
    }
    ImGui::PopID();
  }
  if (anyWatcher) {
    ImGui::SeparatorText("Watching");
    for (const MemberEntry& member : session.members) {
      if (member.slot != 0) continue;
      ImGui::PushID(member.steamId.c_str());
      ImGui::TextUnformatted(member.name.c_str());
      if (hosting) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Kick")) kick = &member;
      }
      ImGui::PopID();
    }
  }
  if (kick) KickMember(session, *kick);

  if (ImGui::CollapsingHeader("Invite friends")) {
    DimmedWrapped("Your friend needs Quillmarch open with Online connected to Steam to get the invite.");
    ImGui::BeginDisabled(session.friendsLoading);
    if (ImGui::SmallButton(session.friends.empty() ? "Show online friends" : "Refresh")) RequestFriends(session);
    ImGui::EndDisabled();
    if (ImGui::BeginChild("##friends", ImVec2(-1, 120 * s), ImGuiChildFlags_Borders)) {
      if (session.friends.empty() && !session.friendsLoading) {
        ImGui::TextColored(Dimmed(), "No friends online (or not loaded yet).");
      } else {
        for (const FriendEntry& entry : session.friends) {
          ImGui::PushID(entry.steamId.c_str());
          if (ImGui::SmallButton("Invite")) InviteFriend(session, entry);
          ImGui::SameLine();
          ImGui::Text("%s%s", entry.name.c_str(), entry.inApp ? "  (Quillmarch open)" : "");
          ImGui::PopID();
        }
      }
    }
    ImGui::EndChild();
  }
  ImGui::Separator();
  if (hosting) {
    ImGui::BeginDisabled(session.peerName.empty());
    if (ImGui::Button("Start match")) StartMatchCommand(session);
    ImGui::EndDisabled();
    ImGui::SameLine();
  }
  if (ImGui::Button("Leave room")) LeaveRoom(session);
}

}  // namespace

void DrawOnlineWindow(bool& open, OnlineSession& session, OnlineWindow& window, const OnlineContext& context) {
  if (!open) return;
  const float s = context.scale;
  // While disconnected the window follows the home screen's selection; while connected the game
  // and its key stay those of the connection.
  if (session.state == Disconnected && window.onlineGame != context.selectedGame) {
    window.onlineGame = context.selectedGame;
    const GameEntry& game = kGames[window.onlineGame];
    session.matchKey = MatchKey(game.id, GameExePath(context.installRoot, game));
  }
  ImGui::SetNextWindowSize(ImVec2(600 * s, 600 * s), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18 * s, 14 * s));
  const bool visible =
      ImGui::Begin("Online (Steam)", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  // Tighter than the home screen, so a signed-in window with its room list fits 600 x 600.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * s, 6 * s));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8 * s, 4 * s));
  if (visible) {
    ImGui::TextWrapped("%s", GameLine(window.onlineGame).c_str());
    ImGui::Separator();
    switch (session.state) {
      case Disconnected:
        ImGui::TextWrapped(
            "1 vs 1 rollback netplay over Steam rooms (public, or private with a code and invites). The Steam client "
            "must be running.");
        // Online play needs the game itself: a match start could not run a game that is not ready.
        if (context.selectedStateText.empty()) {
          if (ImGui::Button("Connect to Steam"))
            ConnectToSteam(session, window, context.selectedGame, context.installRoot);
        } else {
          DimmedWrapped(context.selectedStateText.c_str());
        }
        break;
      case Starting:
        ImGui::TextUnformatted("Starting Steam...");
        break;
      default:
        ImGui::Text("Signed in as %s", session.personaName.c_str());
        if (session.state == SignedIn) {
          DrawNetcode(*context.settings, context.installRoot, s);
          DrawSignedInRoomArea(session, window, s);
        } else {
          DrawRoomArea(session, s);
        }
        break;
    }
    if (!session.message.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, session.messageIsError ? kStatusError : kStatusNormal);
      ImGui::TextWrapped("%s", session.message.c_str());
      ImGui::PopStyleColor();
    }
  }
  ImGui::PopStyleVar(2);
  ImGui::End();
}

}  // namespace qm
