// Friends and invitations: the online friends with whether they run this application, and Steam's
// invitation into the current room.
#include "bridge/steam_api.h"
#include "lobby/service.h"

namespace tw {

namespace {
constexpr int kImmediateFriends = 4;
constexpr int kPersonaOffline = 0;

// The application number in a game ID: the high word for a game ID of type 2, else the low 24 bits.
uint32_t AppOfGameId(uint64_t gameId) {
  const uint32_t low = uint32_t(gameId), high = uint32_t(gameId >> 32);
  return (low >> 24) == 2 ? high : (low & 0xFFFFFF);
}
}  // namespace

void HandleFriends() {
  SteamApi& api = Steam();
  const int count = api.GetFriendCount(api.friends, kImmediateFriends);
  const uint32_t app = api.GetAppId(api.utils);
  for (int i = 0; i < count; ++i) {
    const uint64_t id = api.GetFriendByIndex(api.friends, i, kImmediateFriends);
    if (api.GetFriendPersonaState(api.friends, id) == kPersonaOffline) continue;
    steam::FriendGameInfo game{};
    const bool inApp = api.GetFriendGamePlayed(api.friends, id, &game) && AppOfGameId(game.gameId) == app;
    SendControlLine("FRIEND " + std::to_string(id) + (inApp ? " 1 " : " 0 ") + MemberName(id));
  }
  SendControlLine("FRIENDS_END");
}

void HandleInviteTo(std::string_view rest) {
  const LobbyService& s = Service();
  if (s.currentLobby == 0) return;
  SteamApi& api = Steam();
  if (!api.InviteUserToLobby(api.matchmaking, s.currentLobby, ParseId(rest)))
    SendControlLine("ERROR Steam did not send the invite.");
}

}  // namespace tw
