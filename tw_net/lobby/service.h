// The lobby service (tw_net --control): the launcher's commands over one local TCP connection,
// Steam rooms, friends and invites, and the start of a match. All state here is touched only with
// steamLock held: command handlers on the main thread, Steam callbacks on SteamPump's thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

struct LobbyService {
  uint64_t self = 0;               // this user's SteamID64
  std::string matchKey;            // the last key given by TAG, HOST or CODE
  uint64_t currentLobby = 0;       // the room this user is in; 0: none
  uint64_t requestedLobby = 0;     // the room last asked to enter (JOIN, WATCH, a code search)
  uint64_t roomHost = 0;           // a guest's host: the owner of currentLobby when it was entered
  bool codeSearching = false;      // a code search is under way and still wanted: a later room
                                   // request or LEAVE drops it, so its late answer enters nothing
  bool isHost = false;             // this user created currentLobby
  bool isWatcher = false;          // in the room to watch, not to play
  bool creating = false;           // a room creation is under way
  uint64_t createCall = 0;         // ...its call
  bool keepCreated = false;        // ...and the room it makes is still wanted: a LEAVE, JOIN or code
                                   // search since, or the launcher gone, has the room left at once
  std::string visibility = "pub";  // of the room being created
  // Host only: the last "role" seen per member, the members removed with KICK, and the players
  // placed in slots 2 to 4 (the room's own data shows a change only once Steam has echoed it, key
  // by key, so the host reports and decides from this copy).
  std::map<uint64_t, std::string> roles;
  std::vector<uint64_t> kicked;
  std::vector<uint64_t> slots;
  bool matchStarted = false;  // StartMatch ran: once per process
};

LobbyService& Service();

// The event line to the launcher, queued for the sender thread: callable with steamLock held,
// never blocks on the connection.
void SendControlLine(const std::string& text);

// Text from Steam (names, room data) with every byte below 0x20 made a space, so it can never end
// an event line early or smuggle another one in.
std::string CleanText(std::string_view text);

// One command line from the launcher, run with steamLock held (unknown commands do nothing).
void RunControlCommand(std::string_view line);

// Runs the lobby service on the launcher's port; ends the process.
[[noreturn]] void RunLobbyService(int32_t port);

// --- Rooms -------------------------------------------------------------------------------------

// Registers the room callbacks (room entered, member changes, data changes, invitations).
void RegisterLobbies();
void HandleTag(std::string_view rest);
// A match key as one word: blanks and control characters become "_", as the launcher makes it.
std::string OneWordKey(std::string_view key);
void HandleHost(std::string_view rest);
void HandleList(std::string_view rest);
void HandleCode(std::string_view rest);
void HandleJoin(std::string_view rest, bool watch);
void HandleLeave();
// Leaves the current room (if any) and forgets the host's records.
void LeaveCurrentRoom();
// The room as the launcher shows it (ROOM, a MEMBER line each, ROOM_END): a host's slots from its
// own copy, a guest's from the room's data.
void ReportRoom();
bool IsLobbyMember(uint64_t user);
// The current room's data as text (a missing value, or null, is empty), and writing it (the
// owner's right).
std::string RoomData(const char* key);
void SetRoomData(const char* key, const std::string& value);
std::string MemberName(uint64_t user);

// --- Friends and invites -----------------------------------------------------------------------

void HandleFriends();
void HandleInviteTo(std::string_view rest);

// --- Match start and player slots ----------------------------------------------------------------

// The players in slots 2 to 4: a host's own copy, a guest's from the room's data.
std::vector<uint64_t> PlayerSlots();
// Places the players and writes "players"; returns the players placed.
std::vector<uint64_t> UpdatePlayers();
void HandleKick(std::string_view rest);
void HandleStart();
// From OnChat on the host: a member left. The departure goes out with the room that follows it.
void HostDeparture(uint64_t user);
// From OnData on the host, about a member.
void HostRoleChange(uint64_t member);
// From OnData on a guest. The kick check answers true when this user was removed.
bool GuestKickCheck();
void GuestStartCheck();
// The match's player count as the room's "player" data gives it (guests are told it too).
int RoomPlayerCount();
// Host side (true) or guest side; the peer; the player count. A match whose game has not connected
// within kGameJoinLimit ends the process, its launcher told why.
void StartMatch(bool host, uint64_t peer, int count);

uint64_t ParseId(std::string_view text);

}  // namespace tw
