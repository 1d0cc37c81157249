// The service's event lines applied to the online session, and the GO that starts a match.
#include <algorithm>
#include <climits>

#include "online/online_session.h"

namespace qm {

namespace {

// How long a room request may wait for its answer before the room buttons come back.
constexpr auto kRoomRequestWait = std::chrono::seconds(30);

// One event line: the word, the rest after the first space, and the rest's fields split at every
// single space.
struct EventLine {
  std::string_view word, rest;
  std::vector<std::string_view> fields;

  std::string Field(size_t i) const { return i < fields.size() ? std::string(fields[i]) : std::string(); }
  // The rest after its n-th space, or empty.
  std::string After(size_t n) const {
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
      at = rest.find(' ', at);
      if (at == std::string_view::npos) return {};
      ++at;
    }
    return std::string(rest.substr(at));
  }
};

EventLine ParseEvent(std::string_view line) {
  EventLine event;
  const size_t space = line.find(' ');
  event.word = line.substr(0, space);
  if (space == std::string_view::npos) return event;
  event.rest = line.substr(space + 1);
  if (event.rest.empty()) return event;
  for (size_t start = 0;;) {
    const size_t end = event.rest.find(' ', start);
    event.fields.push_back(event.rest.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return event;
}

// As atoi reads a number (leading blanks, a sign, digits), held to the 32-bit range.
int32_t ReadNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
  value = negative ? -value : value;
  return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void SetMessage(OnlineSession& session, std::string text, bool isError) {
  session.message = std::move(text);
  session.messageIsError = isError;
}

// Back to the room list from a room the user did not choose to leave (the host left, an
// invitation took the user elsewhere, a kick).
void ClearRoom(OnlineSession& session) {
  session.state = SignedIn;
  session.members.clear();
  session.peerName.clear();
  session.roomCode.clear();
  session.lobbyId.clear();
  session.isPrivate = false;
}

bool InARoom(const OnlineSession& session) { return session.state == Hosting || session.state == InRoom; }

// The name shown for the other players: the member in slot 2, else any other player.
std::string PlayerName(const std::vector<MemberEntry>& members) {
  const MemberEntry* found = nullptr;
  for (const MemberEntry& member : members)
    if (member.slot >= 2 && member.slot <= 4 && (!found || member.slot < found->slot)) found = &member;
  return found ? found->name : std::string();
}

}  // namespace

void MarkRoomRequest(OnlineSession& session) {
  session.roomRequestPending = true;
  session.roomRequestDeadline = std::chrono::steady_clock::now() + kRoomRequestWait;
}

void EndRoomRequest(OnlineSession& session) { session.roomRequestPending = false; }

bool RoomRequestPending(const OnlineSession& session) {
  return session.roomRequestPending && std::chrono::steady_clock::now() < session.roomRequestDeadline;
}

void RequestRoomList(OnlineSession& session) {
  session.rooms.clear();
  session.searching = true;
  SendLobbyCommand(session, "LIST " + session.matchKey);
}

void HandleLobbyEvent(OnlineSession& session, std::string_view line) {
  const EventLine e = ParseEvent(line);
  const std::string_view word = e.word;
  if (word == "ME") {
    session.state = SignedIn;
    session.personaName = e.After(1);
    session.message.clear();
    SendLobbyCommand(session, "TAG " + session.matchKey);
    RequestRoomList(session);
  } else if (word == "ROOM") {
    session.isPrivate = e.Field(0) == "priv";
    session.roomCode = e.Field(1) == "-" ? "" : e.Field(1);
    session.pendingMembers.clear();
  } else if (word == "MEMBER") {
    session.pendingMembers.push_back({e.Field(0), e.After(2), ReadNumber(e.Field(1))});
  } else if (word == "ROOM_END") {
    session.members = session.pendingMembers;
    session.peerName = PlayerName(session.members);
  } else if (word == "HOSTED") {
    EndRoomRequest(session);
    session.state = Hosting;
    session.lobbyId = e.Field(0);
    session.roomCode = e.Field(1);
    session.isPrivate = !session.roomCode.empty();
    SetMessage(session,
               session.isPrivate ? "Private room open. Give your friends the code or invite them."
                                 : "Room open. Waiting for a player to join...",
               false);
  } else if (word == "LOBBY") {
    session.rooms.push_back({e.Field(0), e.After(3), ReadNumber(e.Field(1)), e.Field(2) == "1"});
  } else if (word == "LIST_END") {
    session.searching = false;
  } else if (word == "JOINED") {
    EndRoomRequest(session);
    session.state = InRoom;
    session.lobbyId = e.Field(0);
    SetMessage(session,
               session.watching ? "Watching. The match shows here once the host starts it."
                                : "In the room. Waiting for the host to start...",
               false);
  } else if (word == "JOIN_FAILED") {
    EndRoomRequest(session);
    SetMessage(session, "Could not join that lobby (full or gone).", true);
  } else if (word == "CODE_NOT_FOUND") {
    EndRoomRequest(session);
    SetMessage(session,
               "No room with that code. Check the code, and that you both have the same game and Quillmarch version.",
               true);
  } else if (word == "KICKED") {
    ClearRoom(session);
    SetMessage(session, "The host removed you from the room.", true);
    RequestRoomList(session);
  } else if (word == "HOST_LEFT") {
    if (session.state != InRoom) return;
    ClearRoom(session);
    session.watching = false;
    SetMessage(session, "The host left the room.", true);
    RequestRoomList(session);
  } else if (word == "PEER") {
    session.peerName = e.After(1);
    SetMessage(session, session.peerName + " joined your lobby.", false);
  } else if (word == "PEER_LEFT") {
    // The room report that follows places the remaining players; meanwhile the one who left is
    // taken out, so Start stays enabled while another player remains.
    const std::string id = e.Field(0);
    std::string name;
    int players = 0;
    for (const MemberEntry& member : session.members) {
      if (member.slot >= 1 && member.slot <= 4) ++players;
      if (member.steamId == id) name = member.name;
    }
    std::erase_if(session.members, [&](const MemberEntry& member) { return member.steamId == id; });
    session.peerName = PlayerName(session.members);
    SetMessage(session, players > 2 && !name.empty() ? name + " left." : "The other player left.", false);
  } else if (word == "WATCHER") {
    SetMessage(session, e.After(1) + " is watching.", false);
  } else if (word == "INVITE") {
    // None during a match (its room is kept), none to the room the user is in already. The entry
    // leaves the current room first, so the window does too: a failed entry leaves the user
    // signed in, not shown in a room that is gone.
    if (session.matchStarted || e.rest.empty() || (InARoom(session) && e.rest == session.lobbyId)) return;
    if (InARoom(session)) {
      ClearRoom(session);
      RequestRoomList(session);  // what shows if the entry fails
    }
    session.watching = false;
    MarkRoomRequest(session);
    SendLobbyCommand(session, "JOIN " + std::string(e.rest));
  } else if (word == "FRIEND") {
    session.pendingFriends.push_back({e.Field(0), e.After(2), e.Field(1) == "1"});
  } else if (word == "FRIENDS_END") {
    session.friends = session.pendingFriends;
    std::stable_sort(session.friends.begin(), session.friends.end(),
                     [](const FriendEntry& a, const FriendEntry& b) { return a.inApp && !b.inApp; });
    session.friendsLoading = false;
  } else if (word == "GO") {
    const std::string role = e.Field(0);
    if (role != "host" && role != "join" && role != "spectate") return;  // no role the game knows
    session.goRole = role;
    session.matchStarted = true;
    session.message.clear();  // what was shown before the start is over
    session.messageIsError = false;
    // The count is the GO's third field wherever it is given (a guest's too); a match has two to
    // four players.
    const int32_t players = e.Field(2).empty() ? 2 : ReadNumber(e.Field(2));
    session.goPlayers = players >= 2 && players <= 4 ? players : 2;
  } else if (word == "ERROR") {
    // The errors that answer a room request (the others answer START or INVITE_TO).
    if (e.rest == "lobby not created" || e.rest.starts_with("That room is for")) EndRoomRequest(session);
    // The relay could not take the game: a GO not yet acted on starts nothing.
    if (e.rest.starts_with("The match could not start.")) session.goRole.clear();
    SetMessage(session, std::string(e.rest), true);
  }
}

void MatchGameStarted(OnlineSession& session) {
  session.matchGameRunning = true;
  session.matchGameEndedAt = {};
}

void MatchGameEnded(OnlineSession& session, int32_t exitCode) {
  session.matchGameRunning = false;
  if (session.state != Disconnected) {  // the next polls end the session, its service first
    session.matchGameEndedAt = std::chrono::steady_clock::now();
    session.matchGameExitCode = exitCode;
  } else if (exitCode != 0 && !session.messageIsError) {
    SetMessage(session, kMatchGameStopped, true);  // the service ended first, as if normally
  }
}

bool TakeMatchStart(OnlineSession& session, std::string& role, int32_t& players) {
  if (session.goRole.empty()) return false;
  role = std::move(session.goRole);
  session.goRole.clear();
  players = session.goPlayers;
  return true;
}

}  // namespace qm
