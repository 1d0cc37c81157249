// The online window: connect to Steam, pick the netcode, host or find a room, invite friends and
// start the match. The draw function is apart from the plain rules and actions below, which
// tests call directly.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "game/game_settings.h"
#include "online/online_session.h"

namespace qm {

struct OnlineWindow {
  int onlineGame = -1;    // the game the match key was made for; -1: none yet
  int privateChoice = 0;  // 0 public, 1 private
  char codeInput[16] = {};
};

// What the window needs of the launcher for one frame.
struct OnlineContext {
  float scale = 1;
  int selectedGame = 0;
  std::string selectedStateText;  // the selected game's install state text; empty when ready
  std::filesystem::path installRoot;
  GameSettings* settings = nullptr;
};

// Draws the window while `open` (its close box clears it).
void DrawOnlineWindow(bool& open, OnlineSession& session, OnlineWindow& window, const OnlineContext& context);

// --- Plain rules ---------------------------------------------------------------------------------

// "ABC-DEF" for a six-character code; any other code unchanged.
std::string FormatRoomCode(std::string_view code);

// The code field's filter: letters and digits come back upper-cased, "-" as it is; 0 refuses.
unsigned CodeCharFilter(unsigned c);

// The typed code holds exactly six characters besides dashes.
bool CodeComplete(std::string_view typed);

// The input delay combo: the item shown for a stored value, and the value stored for an item.
int NetDelayItem(int32_t netDelay);
int32_t NetDelayValue(int item);

// The game line at the top: title, the per-game hint and the character-select note.
std::string GameLine(int game);

// A room of the list can be joined (it holds its host alone and no match runs).
bool RoomJoinable(const RoomEntry& room);

// --- Actions -------------------------------------------------------------------------------------

// Makes the match key for the selected game and starts the service from the install.
void ConnectToSteam(OnlineSession& session, OnlineWindow& window, int selectedGame,
                    const std::filesystem::path& installRoot);
void HostRoom(OnlineSession& session, bool privateRoom);
void JoinByCode(OnlineSession& session, std::string_view typed);
void JoinRoom(OnlineSession& session, const RoomEntry& room);
void WatchRoom(OnlineSession& session, const RoomEntry& room);
void KickMember(OnlineSession& session, const MemberEntry& member);
void RequestFriends(OnlineSession& session);
void InviteFriend(OnlineSession& session, const FriendEntry& friendEntry);
void StartMatchCommand(OnlineSession& session);
void LeaveRoom(OnlineSession& session);

}  // namespace qm
