// Match start and player slots: the host places players in slots 2 to 4 as they declare their
// role, removes members on request and starts the match; every member notices the start and turns
// into the relay of the running match.
#include <algorithm>
#include <chrono>
#include <memory>

#include "bridge/links.h"
#include "bridge/log.h"
#include "bridge/relay.h"
#include "bridge/steam_api.h"
#include "bridge/steam_transport.h"
#include "bridge/threads.h"
#include "lobby/service.h"

namespace tw {

namespace {

constexpr int32_t kPlayerPort = 28100, kSpectatorPort = 28110;
// How long a started match waits for its game to connect to the relay.
constexpr auto kGameJoinLimit = std::chrono::seconds(60);
constexpr const char* kSlotKeys[] = {"p2", "p3", "p4"};

SteamApi& Api() { return Steam(); }

bool Contains(const std::vector<uint64_t>& ids, uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string& RoleOf(uint64_t member) { return Service().roles[member]; }

std::string MemberRole(uint64_t member) {
  const char* role = Api().GetLobbyMemberData(Api().matchmaking, Service().currentLobby, member, "role");
  return role ? role : "";
}

// Places the players: those already in a slot keep it while they still play and are members, then
// newcomers with the role "play" fill the free slots in member order. Returns the players placed:
// the room's own copy of the slots may show them only once Steam has echoed the change.
std::vector<uint64_t> AssignSlots() {
  LobbyService& s = Service();
  std::vector<uint64_t> list;
  // A kicked member keeps its role until it has left (its departure is a player's), but no slot.
  for (const uint64_t id : s.slots)
    if (RoleOf(id) == "play" && IsLobbyMember(id) && !Contains(s.kicked, id)) list.push_back(id);
  const int count = Api().GetNumLobbyMembers(Api().matchmaking, s.currentLobby);
  for (int i = 0; i < count && list.size() < 3; ++i) {
    const uint64_t member = Api().GetLobbyMemberByIndex(Api().matchmaking, s.currentLobby, i);
    if (member == s.self || Contains(list, member) || Contains(s.kicked, member)) continue;
    if (RoleOf(member) == "play") list.push_back(member);
  }
  for (size_t i = 0; i < 3; ++i) SetRoomData(kSlotKeys[i], i < list.size() ? std::to_string(list[i]) : "");
  s.slots = list;
  return list;
}

// A match whose game never connects (it did not start, or ended first) ends the process: the game
// ports are free again and the launcher is told. Runs on a thread of its own.
void EndIfTheGameNeverJoins() {
  std::this_thread::sleep_for(kGameJoinLimit);
  {
    std::lock_guard lock(Relay().gameLock);
    if (Relay().gameSocket != kInvalidSocket) return;
  }
  LogLine("the game did not connect within %d s: closing", int(kGameJoinLimit.count()));
  SendControlLine("ERROR The match could not start. The game did not join it within a minute.");
  EndProcess(3);
}

}  // namespace

std::vector<uint64_t> PlayerSlots() {
  if (Service().isHost) return Service().slots;
  std::vector<uint64_t> players;
  for (const char* key : kSlotKeys)
    if (const uint64_t id = ParseId(RoomData(key)); id != 0) players.push_back(id);
  return players;
}

std::vector<uint64_t> UpdatePlayers() {
  std::vector<uint64_t> players = AssignSlots();
  SetRoomData("players", std::to_string(players.size() + 1));
  return players;
}

void HostDeparture(uint64_t user) {
  LobbyService& s = Service();
  const bool wasPlayer = Contains(PlayerSlots(), user) || (Contains(s.kicked, user) && RoleOf(user) == "play");
  s.roles.erase(user);
  UpdatePlayers();
  SendControlLine((wasPlayer ? "PEER_LEFT " : "WATCHER_LEFT ") + std::to_string(user));
  ReportRoom();
}

void HostRoleChange(uint64_t member) {
  LobbyService& s = Service();
  const std::string role = MemberRole(member);
  if (role.empty() || member == s.self) return;
  const auto known = s.roles.find(member);
  if (known != s.roles.end() && known->second == role) return;
  if (Contains(s.kicked, member)) {
    SetRoomData("kick", std::to_string(member));  // it must leave again; its role is not recorded
    return;
  }
  s.roles[member] = role;
  const bool player = Contains(UpdatePlayers(), member);
  SendControlLine((player ? "PEER " : "WATCHER ") + std::to_string(member) + " " + MemberName(member));
  ReportRoom();
}

void HandleKick(std::string_view rest) {
  LobbyService& s = Service();
  if (!s.isHost || s.currentLobby == 0) return;
  const uint64_t id = ParseId(rest);
  s.kicked.push_back(id);
  SetRoomData("kick", std::string(rest));
  UpdatePlayers();
  ReportRoom();
}

bool GuestKickCheck() {
  LobbyService& s = Service();
  if (ParseId(RoomData("kick")) != s.self || s.matchStarted) return false;
  LeaveCurrentRoom();
  SendControlLine("KICKED");
  return true;
}

void HandleStart() {
  LobbyService& s = Service();
  if (!s.isHost || s.currentLobby == 0 || s.matchStarted) return;  // one match per process
  const std::vector<uint64_t> players = AssignSlots();
  if (players.empty() || !IsValidSteamId(players[0])) {
    SendControlLine("ERROR nobody joined yet");
    return;
  }
  SteamState& steam = SteamPeers();
  std::vector<uint64_t> extra(players.begin() + 1, players.end());
  for (const uint64_t player : extra) {
    std::shared_ptr<SpecLink> link = MakeLink();
    if (!link) continue;
    link->steamId = player;
    link->port = uint16_t(kPlayerPort);
    link->spectator = false;
    steam.playerLinks[player] = link;  // read by SteamPump under steamLock, which is held here
    StartLinkThread(GameLinkThread, link);
  }
  steam.extraPlayers = extra;
  std::string joined;
  for (const uint64_t player : players) joined += (joined.empty() ? "" : ",") + std::to_string(player);
  SetRoomData("player", joined);
  SetRoomData("start", std::to_string(s.self));
  StartMatch(true, players[0], int(players.size()) + 1);
}

void GuestStartCheck() {
  LobbyService& s = Service();
  if (s.matchStarted) return;
  const std::string player = RoomData("player");
  if (!player.empty() && ("," + player + ",").find("," + std::to_string(s.self) + ",") == std::string::npos)
    s.isWatcher = true;  // no player slot: this member watches
  const std::string start = RoomData("start");
  if (!start.empty()) StartMatch(false, ParseId(start), RoomPlayerCount());
}

int RoomPlayerCount() {
  // The host and the players of "player"; 2 while the room names none.
  const std::string player = RoomData("player");
  return player.empty() ? 2 : int(std::count(player.begin(), player.end(), ',')) + 2;
}

void StartMatch(bool host, uint64_t peer, int count) {
  LobbyService& s = Service();
  if (s.matchStarted || !IsValidSteamId(peer)) return;
  s.matchStarted = true;
  SteamState& steam = SteamPeers();
  steam.peerId.store(peer);
  if (host) SpectatorGamePort().store(kSpectatorPort);
  if (!host && s.isWatcher) steam.spectateMode = true;
  const char* role = host ? "host" : s.isWatcher ? "spectate" : "join";
  SendControlLine(std::string("GO ") + role + " " + std::to_string(peer) + " " + std::to_string(count));
  const int32_t listen = host ? 0 : s.isWatcher ? kSpectatorPort : kPlayerPort;
  const int32_t connect = host ? kPlayerPort : 0;
  if (!StartThread([listen, connect] { RelayGame(listen, connect, true); }) || !StartThread(EndIfTheGameNeverJoins)) {
    LogLine("no thread for the match relay");
    EndProcess(3);
  }
}

}  // namespace tw
