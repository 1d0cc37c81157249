// The online window's plain rules and its actions: each action is a command line to the lobby
// service and the session fields it changes at once.
#include <cstdio>

#include "core/catalogue.h"
#include "core/install_state.h"
#include "online/online_window.h"

namespace qm {

namespace {

constexpr const char* kGameHints[kGameCount] = {"Also in the game: main menu > Nintendo Wi-Fi Connection.",
                                                "Also in the game: main menu > Play Online.", ""};

}  // namespace

std::string FormatRoomCode(std::string_view code) {
  if (code.size() != 6) return std::string(code);
  return std::string(code.substr(0, 3)) + "-" + std::string(code.substr(3));
}

unsigned CodeCharFilter(unsigned c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') return c;
  return 0;
}

bool CodeComplete(std::string_view typed) {
  size_t count = 0;
  for (char c : typed)
    if (c != '-') ++count;
  return count == 6;
}

int NetDelayItem(int32_t netDelay) { return netDelay < 1 ? 0 : netDelay > 8 ? 8 : netDelay; }

int32_t NetDelayValue(int item) { return item == 0 ? -1 : item; }

std::string GameLine(int game) {
  char line[512];
  std::snprintf(line, sizeof line,
                "Game: %.*s. Both players need the same build. %s After GO, both of you pick on one character select "
                "(host is P1, joiner is P2).",
                int(kGames[game].title.size()), kGames[game].title.data(), kGameHints[game]);
  return line;
}

bool RoomJoinable(const RoomEntry& room) { return room.players <= 1 && !room.started; }

void ConnectToSteam(OnlineSession& session, OnlineWindow& window, int selectedGame,
                    const std::filesystem::path& installRoot) {
  // The key is made now, not when the window first showed: a set-up or rebuild may have finished
  // since.
  window.onlineGame = selectedGame;
  const GameEntry& game = kGames[selectedGame];
  session.matchKey = MatchKey(game.id, GameExePath(installRoot, game));
  StartLobbyService(session, installRoot / "runtime" / "build" / ExecutableName("tw_net"),
                    installRoot / "logs" / "tw_net.log");
}

void HostRoom(OnlineSession& session, bool privateRoom) {
  MarkRoomRequest(session);
  SendLobbyCommand(session, "HOST " + session.matchKey + (privateRoom ? " priv" : " pub"));
}

void JoinByCode(OnlineSession& session, std::string_view typed) {
  session.watching = false;
  session.message = "Looking for room " + std::string(typed) + "...";
  session.messageIsError = false;
  MarkRoomRequest(session);
  SendLobbyCommand(session, "CODE " + session.matchKey + " " + std::string(typed));
}

void JoinRoom(OnlineSession& session, const RoomEntry& room) {
  session.watching = false;
  MarkRoomRequest(session);
  SendLobbyCommand(session, "JOIN " + room.lobbyId);
}

void WatchRoom(OnlineSession& session, const RoomEntry& room) {
  session.watching = true;
  MarkRoomRequest(session);
  SendLobbyCommand(session, "WATCH " + room.lobbyId);
}

void KickMember(OnlineSession& session, const MemberEntry& member) {
  SendLobbyCommand(session, "KICK " + member.steamId);
}

void RequestFriends(OnlineSession& session) {
  session.pendingFriends.clear();
  session.friendsLoading = true;
  SendLobbyCommand(session, "FRIENDS");
}

void InviteFriend(OnlineSession& session, const FriendEntry& friendEntry) {
  SendLobbyCommand(session, "INVITE_TO " + friendEntry.steamId);
  session.message = "Invite sent to " + friendEntry.name + ".";
  session.messageIsError = false;
}

void StartMatchCommand(OnlineSession& session) { SendLobbyCommand(session, "START"); }

void LeaveRoom(OnlineSession& session) {
  SendLobbyCommand(session, "LEAVE");
  session.state = SignedIn;
  session.peerName.clear();
  session.message.clear();
  session.watching = false;
  session.members.clear();
  session.roomCode.clear();
  session.lobbyId.clear();
  session.isPrivate = false;
  EndRoomRequest(session);
  RequestRoomList(session);
}

}  // namespace qm
