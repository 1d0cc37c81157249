// The Steam runtime's structures that tw_net reads and writes, declared here from the public API
// documentation, with their layouts pinned. Callback structures are packed to 8 on Windows and to
// 4 elsewhere; the networking structures are the same on both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::steam {

#if defined(_WIN32)
#pragma pack(push, 8)
#else
#pragma pack(push, 4)
#endif

struct CallbackMsg {
  int32_t user;
  int32_t callback;
  uint8_t* param;
  int32_t paramSize;
};

#pragma pack(pop)

#if defined(_WIN32)
static_assert(sizeof(CallbackMsg) == 24);
#else
static_assert(sizeof(CallbackMsg) == 20);
#endif

constexpr int32_t kIdentitySteamId = 16;  // k_ESteamNetworkingIdentityType_SteamID

struct NetworkingIdentity {
  int32_t type;
  int32_t size;
  union {
    uint64_t steamId64;
    char reserved[128];
  };
};
static_assert(sizeof(NetworkingIdentity) == 136);

struct NetworkingMessage {
  void* data;
  int32_t size;
  uint32_t connection;
  NetworkingIdentity identityPeer;
  int64_t connectionUserData;
  int64_t timeReceived;
  int64_t messageNumber;
  void (*freeData)(NetworkingMessage*);
  void (*release)(NetworkingMessage*);
  int32_t channel;
  int32_t flags;
  int64_t userData;
  uint16_t lane;
  uint16_t pad;
};
static_assert(offsetof(NetworkingMessage, identityPeer) == 16);
static_assert(offsetof(NetworkingMessage, release) == 184);
static_assert(offsetof(NetworkingMessage, channel) == 192);
static_assert(sizeof(NetworkingMessage) == 216);

// Callback 1251: a user wants to open a session.
struct SessionRequest {
  NetworkingIdentity remote;
};
static_assert(sizeof(SessionRequest) == 136);

// Callback 1252: a session failed. Only the remote identity, end reason and debug text are read.
struct SessionFailed {
  NetworkingIdentity remote;
  unsigned char middle[180 - 136];
  int32_t endReason;
  char endDebug[128];
  unsigned char rest[696 - 312];
};
static_assert(offsetof(SessionFailed, endReason) == 180);
static_assert(offsetof(SessionFailed, endDebug) == 184);
static_assert(sizeof(SessionFailed) == 696);

// Lobby callbacks and call results, packed like CallbackMsg.
#if defined(_WIN32)
#pragma pack(push, 8)
#else
#pragma pack(push, 4)
#endif
struct CallCompleted {  // 703: an asynchronous call finished
  uint64_t call;
  int32_t callback;
  uint32_t size;
};
struct LobbyCreated {  // 513
  int32_t result;
  uint64_t lobby;
};
struct LobbyMatchList {  // 510
  uint32_t count;
};
struct LobbyEnter {  // 504
  uint64_t lobby;
  uint32_t chatPermissions;
  bool locked;
  uint32_t response;
};
struct LobbyDataUpdate {  // 505
  uint64_t lobby, member;
  uint8_t success;
};
struct LobbyChatUpdate {  // 506
  uint64_t lobby, changed, by;
  uint32_t change;
};
struct JoinRequested {  // 333
  uint64_t lobby, friendId;
};
struct LobbyKicked {  // 512
  uint64_t lobby, admin;
  uint8_t dueToDisconnect;
};
struct FriendGameInfo {
  uint64_t gameId;
  uint32_t ip;
  uint16_t gamePort, queryPort;
  uint64_t lobby;
};
#pragma pack(pop)
#if defined(_WIN32)
static_assert(sizeof(LobbyEnter) == 24 && sizeof(LobbyChatUpdate) == 32 && sizeof(LobbyCreated) == 16);
#else
static_assert(sizeof(LobbyEnter) == 20 && sizeof(LobbyChatUpdate) == 28 && sizeof(LobbyCreated) == 12);
#endif
static_assert(sizeof(CallCompleted) == 16 && sizeof(JoinRequested) == 16 && sizeof(FriendGameInfo) == 24);

constexpr int kCallbackSessionRequest = 1251, kCallbackSessionFailed = 1252;
constexpr int kCallbackCallCompleted = 703, kCallbackLobbyCreated = 513, kCallbackLobbyMatchList = 510,
              kCallbackLobbyEnter = 504, kCallbackLobbyDataUpdate = 505, kCallbackLobbyChatUpdate = 506,
              kCallbackJoinRequested = 333, kCallbackLobbyKicked = 512;
constexpr int kSendReliable = 8;
// Reliable, and never held back by Nagle's delay to gather more data.
constexpr int kSendReliableNoNagle = kSendReliable | 1;
constexpr int kResultOk = 1, kResultLimitExceeded = 25;

}  // namespace tw::steam
