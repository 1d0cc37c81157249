// Rooms: Steam lobbies created, listed, found by code, entered with the match-key check, left, and
// reported to the launcher as room reports.
#include <random>

#include "bridge/log.h"
#include "bridge/relay.h"
#include "bridge/steam_api.h"
#include "bridge/steam_transport.h"
#include "lobby/service.h"

namespace tw {

namespace {

constexpr int kLobbyTypePublic = 2, kLobbyMembers = 10;
constexpr int kFilterEqual = 0, kDistanceWorldwide = 3;
constexpr int kResultOk = 1, kEnterSuccess = 1;
// The waiting call results: a new request on one drops the earlier one.
enum CallSlot { kSlotCreate = 1, kSlotList = 2, kSlotCode = 3 };
// Creations replaced before Steam answered each wait in a slot of their own from here on, so
// however many come, every room made for nobody is left.
constexpr int kFirstReplacedCreateSlot = 1000;
constexpr char kCodeAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

SteamApi& Api() { return Steam(); }

std::string MakeRoomCode() {
  std::random_device random;  // the system's non-deterministic source
  std::string code;
  for (int i = 0; i < 6; ++i) code += kCodeAlphabet[random() % 31];
  return code;
}

// The part before the first space, and the part after it (empty when there is none).
std::pair<std::string_view, std::string_view> SplitFirst(std::string_view rest) {
  const size_t space = rest.find(' ');
  if (space == std::string_view::npos) return {rest, {}};
  return {rest.substr(0, space), rest.substr(space + 1)};
}

void OnLobbyCreated(const void* result, bool failed) {
  LobbyService& s = Service();
  s.creating = false;
  const auto* created = static_cast<const steam::LobbyCreated*>(result);
  const bool made = !failed && created && created->result == kResultOk;
  if (!s.keepCreated) {  // given up while it was made: nobody is told, nothing stays listed
    if (made) Api().LeaveLobby(Api().matchmaking, created->lobby);
    return;
  }
  s.keepCreated = false;
  if (!made) {
    SendControlLine("ERROR lobby not created");
    return;
  }
  s.currentLobby = created->lobby;
  s.isHost = true;
  s.isWatcher = false;
  s.roles.clear();
  s.kicked.clear();
  s.slots.clear();
  SetRoomData("players", "1");
  SetRoomData("tw", s.matchKey);
  const char* name = Api().FriendsGetPersonaName(Api().friends);
  SetRoomData("name", name ? name : "");
  const std::string code = s.visibility == "priv" ? MakeRoomCode() : "";
  SetRoomData("vis", s.visibility);
  if (!code.empty()) SetRoomData("code", code);
  SendControlLine("HOSTED " + std::to_string(created->lobby) + (code.empty() ? "" : " " + code));
  ReportRoom();
}

// A creation replaced by a later HOST before Steam answered it: the room it made is left.
void OnReplacedLobbyCreated(const void* result, bool failed) {
  const auto* created = static_cast<const steam::LobbyCreated*>(result);
  if (!failed && created && created->result == kResultOk) Api().LeaveLobby(Api().matchmaking, created->lobby);
}

void OnLobbyList(const void* result, bool failed) {
  const auto* list = static_cast<const steam::LobbyMatchList*>(result);
  if (!failed && list) {
    for (uint32_t i = 0; i < list->count; ++i) {
      const uint64_t lobby = Api().GetLobbyByIndex(Api().matchmaking, int(i));
      auto data = [&](const char* key) {
        const char* value = Api().GetLobbyData(Api().matchmaking, lobby, key);
        return CleanText(value ? value : "");
      };
      const std::string players = data("players");
      SendControlLine("LOBBY " + std::to_string(lobby) + " " + std::to_string(players.empty() ? 1 : ParseId(players)) +
                      " " + (data("start").empty() ? "0" : "1") + " " + data("name"));
    }
  }
  SendControlLine("LIST_END");
}

// While a match runs its room is kept: membership is what lets only the room's members watch, and
// the process serves one match. Room requests are ignored meanwhile (logged).
bool MatchKeepsTheRoom() {
  if (!Service().matchStarted) return false;
  LogLine("a match is running: its room is kept");
  return true;
}

void EnterRoom(uint64_t lobby) {
  LobbyService& s = Service();
  s.requestedLobby = lobby;
  Api().JoinLobby(Api().matchmaking, lobby);  // the outcome arrives in OnEnter
}

void OnCodeSearch(const void* result, bool failed) {
  LobbyService& s = Service();
  if (!s.codeSearching) return;  // given up for a later room request: its room is not entered
  s.codeSearching = false;
  const auto* list = static_cast<const steam::LobbyMatchList*>(result);
  if (failed || !list || list->count == 0) {
    SendControlLine("CODE_NOT_FOUND");
    return;
  }
  Service().isWatcher = false;
  EnterRoom(Api().GetLobbyByIndex(Api().matchmaking, 0));
}

void OnEnter(const steam::LobbyEnter& enter) {
  LobbyService& s = Service();
  const uint64_t owner = Api().GetLobbyOwner(Api().matchmaking, enter.lobby);
  // An entry into a room other than the one last asked for (a JOIN given up by LEAVE or by a HOST,
  // even while that room is being made) is left at once; the creator's own entry (which may come
  // before or after its creation result) is no guest's.
  if (enter.lobby != s.requestedLobby) {
    const bool own = (s.isHost && enter.lobby == s.currentLobby) || owner == s.self;
    if (!own && enter.response == kEnterSuccess && enter.lobby != s.currentLobby)
      Api().LeaveLobby(Api().matchmaking, enter.lobby);
    return;
  }
  s.requestedLobby = 0;
  if (enter.response != kEnterSuccess) {
    SendControlLine("JOIN_FAILED");
    return;
  }
  // Its host left as this user came in, and Steam made this user the owner: nobody hosts it.
  if (owner == s.self) {
    Api().LeaveLobby(Api().matchmaking, enter.lobby);
    SendControlLine("JOIN_FAILED");
    return;
  }
  s.currentLobby = enter.lobby;
  s.isHost = false;
  s.roomHost = Api().GetLobbyOwner(Api().matchmaking, enter.lobby);
  const std::string key = RoomData("tw");
  if (!s.matchKey.empty() && key != s.matchKey) {
    Api().LeaveLobby(Api().matchmaking, enter.lobby);
    s.currentLobby = 0;
    SendControlLine("ERROR That room is for a different game or Quillmarch version.");
    return;
  }
  const std::string start = RoomData("start");
  if (!start.empty()) s.isWatcher = true;  // a match already runs: this user can only watch
  Api().SetLobbyMemberData(Api().matchmaking, enter.lobby, "role", s.isWatcher ? "watch" : "play");
  SendControlLine("JOINED " + std::to_string(enter.lobby) + " " +
                  std::to_string(Api().GetLobbyOwner(Api().matchmaking, enter.lobby)));
  ReportRoom();
  if (!start.empty() && s.isWatcher && !s.matchStarted) StartMatch(false, ParseId(start), RoomPlayerCount());
}

void OnChat(const steam::LobbyChatUpdate& update) {
  LobbyService& s = Service();
  if (update.lobby != s.currentLobby || s.currentLobby == 0 || update.changed == s.self) return;
  constexpr uint32_t kEntered = 1;
  const bool left = !(update.change & kEntered);
  if (s.isHost && left) {
    HostDeparture(update.changed);
    return;
  }
  // The host left before a match: nobody hosts the room any more, so every guest leaves it too
  // (Steam made one of them its owner) and it is listed no more. During a match the relay carries
  // on: the match's end is its stream's.
  if (!s.isHost && left && update.changed == s.roomHost && !s.matchStarted) {
    LeaveCurrentRoom();
    SendControlLine("HOST_LEFT");
    return;
  }
  ReportRoom();
}

void OnData(const steam::LobbyDataUpdate& update) {
  LobbyService& s = Service();
  if (update.lobby != s.currentLobby || s.currentLobby == 0) return;
  if (!s.isHost) {
    if (GuestKickCheck()) return;
    ReportRoom();
    if (update.member == update.lobby) GuestStartCheck();
    return;
  }
  if (update.member == update.lobby)
    ReportRoom();
  else
    HostRoleChange(update.member);
}

// An invitation to the room the user is in changes nothing; during a match none is passed on, as
// entering another room would leave the match's.
void OnInvite(const steam::JoinRequested& request) {
  const LobbyService& s = Service();
  if (s.matchStarted || (s.currentLobby != 0 && request.lobby == s.currentLobby)) return;
  SendControlLine("INVITE " + std::to_string(request.lobby));
}

// Steam removed the user from the room: the client lost its connection to Steam, and the room is
// gone with it. Unless a match runs (its relay ends with its stream), the service ends; the
// launcher shows the loss and offers to connect again.
void OnKicked(const steam::LobbyKicked& kicked) {
  const LobbyService& s = Service();
  if (s.matchStarted || kicked.lobby != s.currentLobby || s.currentLobby == 0) return;
  LogLine("Steam connection lost: the room is gone");
  SendControlLine("ERROR Steam connection lost");
  EndProcess(3);
}

// Adds a callback whose structure is at least `T`'s size.
template <typename T, typename F>
void Register(int id, F handler) {
  OnSteamCallback(id, [handler](const void* data, int size) {
    if (size >= int(sizeof(T))) handler(*static_cast<const T*>(data));
  });
}

}  // namespace

void RegisterLobbies() {
  Register<steam::LobbyEnter>(steam::kCallbackLobbyEnter, OnEnter);
  Register<steam::LobbyChatUpdate>(steam::kCallbackLobbyChatUpdate, OnChat);
  Register<steam::LobbyDataUpdate>(steam::kCallbackLobbyDataUpdate, OnData);
  Register<steam::JoinRequested>(steam::kCallbackJoinRequested, OnInvite);
  Register<steam::LobbyKicked>(steam::kCallbackLobbyKicked, OnKicked);
}

void SetRoomData(const char* key, const std::string& value) {
  Api().SetLobbyData(Api().matchmaking, Service().currentLobby, key, value.c_str());
}

std::string RoomData(const char* key) {
  const char* value = Api().GetLobbyData(Api().matchmaking, Service().currentLobby, key);
  return value ? value : "";
}

std::string MemberName(uint64_t user) {
  const char* name = user == Service().self ? Api().FriendsGetPersonaName(Api().friends)
                                            : Api().GetFriendPersonaName(Api().friends, user);
  return CleanText(name ? name : "");
}

std::string OneWordKey(std::string_view key) {
  std::string word(key);
  for (char& c : word)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) c = '_';
  return word;
}

void HandleTag(std::string_view rest) { Service().matchKey = OneWordKey(rest); }

void HandleHost(std::string_view rest) {
  LobbyService& s = Service();
  if (MatchKeepsTheRoom()) return;
  const auto [key, visibility] = SplitFirst(rest);
  LeaveCurrentRoom();  // one room at a time: the earlier one is not left behind, listed for ever
  s.matchKey = OneWordKey(key);
  s.visibility = visibility == "priv" ? "priv" : "pub";
  s.keepCreated = true;
  // A creation still under way makes a room nobody wants any more (a call Steam never answers
  // must not hold up this one either).
  static int nextReplacedSlot = kFirstReplacedCreateSlot;
  if (s.creating)
    AwaitCallResult(nextReplacedSlot++, s.createCall, steam::kCallbackLobbyCreated, int(sizeof(steam::LobbyCreated)),
                    OnReplacedLobbyCreated);
  s.createCall = Api().CreateLobby(Api().matchmaking, kLobbyTypePublic, kLobbyMembers);
  s.creating = AwaitCallResult(kSlotCreate, s.createCall, steam::kCallbackLobbyCreated,
                               int(sizeof(steam::LobbyCreated)), OnLobbyCreated);
  if (!s.creating) {  // no call: no answer would ever come
    s.keepCreated = false;
    SendControlLine("ERROR lobby not created");
  }
}

void HandleList(std::string_view rest) {
  const std::string key = OneWordKey(rest);
  Api().AddRequestLobbyListStringFilter(Api().matchmaking, "tw", key.c_str(), kFilterEqual);
  Api().AddRequestLobbyListStringFilter(Api().matchmaking, "vis", "pub", kFilterEqual);
  Api().AddRequestLobbyListDistanceFilter(Api().matchmaking, kDistanceWorldwide);
  if (!AwaitCallResult(kSlotList, Api().RequestLobbyList(Api().matchmaking), steam::kCallbackLobbyMatchList,
                       int(sizeof(steam::LobbyMatchList)), OnLobbyList))
    SendControlLine("LIST_END");
}

void HandleCode(std::string_view rest) {
  LobbyService& s = Service();
  if (MatchKeepsTheRoom()) return;
  const auto [key, typed] = SplitFirst(rest);
  LeaveCurrentRoom();
  s.matchKey = OneWordKey(key);
  s.codeSearching = true;
  std::string code;
  for (char c : typed)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      code += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  Api().AddRequestLobbyListStringFilter(Api().matchmaking, "tw", s.matchKey.c_str(), kFilterEqual);
  Api().AddRequestLobbyListStringFilter(Api().matchmaking, "code", code.c_str(), kFilterEqual);
  Api().AddRequestLobbyListDistanceFilter(Api().matchmaking, kDistanceWorldwide);
  Api().AddRequestLobbyListResultCountFilter(Api().matchmaking, 1);
  if (!AwaitCallResult(kSlotCode, Api().RequestLobbyList(Api().matchmaking), steam::kCallbackLobbyMatchList,
                       int(sizeof(steam::LobbyMatchList)), OnCodeSearch)) {
    s.codeSearching = false;
    SendControlLine("CODE_NOT_FOUND");
  }
}

void HandleJoin(std::string_view rest, bool watch) {
  if (MatchKeepsTheRoom()) return;
  LeaveCurrentRoom();
  Service().isWatcher = watch;
  EnterRoom(ParseId(rest));
}

void HandleLeave() {
  if (!MatchKeepsTheRoom()) LeaveCurrentRoom();
}

void LeaveCurrentRoom() {
  LobbyService& s = Service();
  if (s.currentLobby != 0) Api().LeaveLobby(Api().matchmaking, s.currentLobby);
  s.currentLobby = 0;
  s.requestedLobby = 0;
  s.roomHost = 0;
  s.codeSearching = false;
  s.keepCreated = false;
  s.isWatcher = false;
  s.isHost = false;
  s.roles.clear();
  s.kicked.clear();
  s.slots.clear();
}

void ReportRoom() {
  LobbyService& s = Service();
  if (s.currentLobby == 0) return;
  const std::string vis = CleanText(RoomData("vis")), code = CleanText(RoomData("code"));
  SendControlLine("ROOM " + (vis.empty() ? std::string("pub") : vis) + " " + (code.empty() ? "-" : code));
  const uint64_t owner = Api().GetLobbyOwner(Api().matchmaking, s.currentLobby);
  const auto slot = [&](size_t i, const char* key) {
    return s.isHost ? (i < s.slots.size() ? s.slots[i] : 0) : ParseId(RoomData(key));
  };
  const uint64_t p2 = slot(0, "p2"), p3 = slot(1, "p3"), p4 = slot(2, "p4");
  const int count = Api().GetNumLobbyMembers(Api().matchmaking, s.currentLobby);
  for (int i = 0; i < count; ++i) {
    const uint64_t member = Api().GetLobbyMemberByIndex(Api().matchmaking, s.currentLobby, i);
    if (!IsValidSteamId(member)) continue;
    const int slot = member == p4 ? 4 : member == p3 ? 3 : member == p2 ? 2 : member == owner ? 1 : 0;
    SendControlLine("MEMBER " + std::to_string(member) + " " + std::to_string(slot) + " " + MemberName(member));
  }
  SendControlLine("ROOM_END");
}

bool IsLobbyMember(uint64_t user) {
  LobbyService& s = Service();
  if (s.currentLobby == 0) return true;
  const int count = Api().GetNumLobbyMembers(Api().matchmaking, s.currentLobby);
  for (int i = 0; i < count; ++i)
    if (Api().GetLobbyMemberByIndex(Api().matchmaking, s.currentLobby, i) == user) return true;
  return false;
}

}  // namespace tw
