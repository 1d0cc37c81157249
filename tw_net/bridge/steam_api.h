// The Steam runtime's exported C functions that tw_net calls, resolved by name from the loaded
// library: no SDK header and no C++ class of the SDK, so the runtime works as shipped.
#pragma once

#include <cstdint>
#include <string>

#include "platform/steam_abi.h"

namespace tw {

struct SteamApi {
  int (*Init)(const char* versions, char* errorText) = nullptr;  // SteamInternal_SteamAPI_Init
  int32_t (*GetHSteamUser)() = nullptr;
  int32_t (*GetHSteamPipe)() = nullptr;
  void (*ManualDispatchInit)() = nullptr;
  void (*ManualDispatchRunFrame)(int32_t pipe) = nullptr;
  bool (*ManualDispatchGetNextCallback)(int32_t pipe, steam::CallbackMsg* msg) = nullptr;
  void (*ManualDispatchFreeLastCallback)(int32_t pipe) = nullptr;
  void* (*SteamUser)() = nullptr;
  uint64_t (*UserGetSteamId)(void* self) = nullptr;
  void* (*SteamFriends)() = nullptr;
  const char* (*FriendsGetPersonaName)(void* self) = nullptr;
  void* (*SteamNetworkingUtils)() = nullptr;
  bool (*UtilsCheckPingDataUpToDate)(void* self, float maxAgeSeconds) = nullptr;
  bool (*UtilsSetConfigValue)(void* self, int value, int scopeType, intptr_t scopeObject, int dataType,
                              const void* argument) = nullptr;
  void* (*SteamNetworkingMessages)() = nullptr;
  int (*MessagesSendMessageToUser)(void* self, const steam::NetworkingIdentity* identity, const void* data,
                                   uint32_t size, int flags, int channel) = nullptr;
  int (*MessagesReceiveMessagesOnChannel)(void* self, int channel, steam::NetworkingMessage** out, int max) = nullptr;
  bool (*MessagesAcceptSessionWithUser)(void* self, const steam::NetworkingIdentity* identity) = nullptr;
  void (*MessageRelease)(steam::NetworkingMessage* message) = nullptr;
  bool (*ManualDispatchGetApiCallResult)(int32_t pipe, uint64_t call, void* out, int size, int expected,
                                         bool* failed) = nullptr;
  // Matchmaking, friends and utilities, for the lobby service.
  void* (*SteamMatchmaking)() = nullptr;
  uint64_t (*CreateLobby)(void* self, int type, int maxMembers) = nullptr;
  void (*AddRequestLobbyListStringFilter)(void* self, const char* key, const char* value, int comparison) = nullptr;
  void (*AddRequestLobbyListDistanceFilter)(void* self, int distance) = nullptr;
  void (*AddRequestLobbyListResultCountFilter)(void* self, int count) = nullptr;
  uint64_t (*RequestLobbyList)(void* self) = nullptr;
  uint64_t (*GetLobbyByIndex)(void* self, int index) = nullptr;
  uint64_t (*JoinLobby)(void* self, uint64_t lobby) = nullptr;
  void (*LeaveLobby)(void* self, uint64_t lobby) = nullptr;
  const char* (*GetLobbyData)(void* self, uint64_t lobby, const char* key) = nullptr;
  bool (*SetLobbyData)(void* self, uint64_t lobby, const char* key, const char* value) = nullptr;
  void (*SetLobbyMemberData)(void* self, uint64_t lobby, const char* key, const char* value) = nullptr;
  const char* (*GetLobbyMemberData)(void* self, uint64_t lobby, uint64_t member, const char* key) = nullptr;
  uint64_t (*GetLobbyOwner)(void* self, uint64_t lobby) = nullptr;
  int (*GetNumLobbyMembers)(void* self, uint64_t lobby) = nullptr;
  uint64_t (*GetLobbyMemberByIndex)(void* self, uint64_t lobby, int index) = nullptr;
  bool (*InviteUserToLobby)(void* self, uint64_t lobby, uint64_t invitee) = nullptr;
  int (*GetFriendCount)(void* self, int flags) = nullptr;
  uint64_t (*GetFriendByIndex)(void* self, int index, int flags) = nullptr;
  const char* (*GetFriendPersonaName)(void* self, uint64_t id) = nullptr;
  int (*GetFriendPersonaState)(void* self, uint64_t id) = nullptr;
  bool (*GetFriendGamePlayed)(void* self, uint64_t id, steam::FriendGameInfo* info) = nullptr;
  void* (*SteamUtils)() = nullptr;
  uint32_t (*GetAppId)(void* self) = nullptr;

  // Interfaces, fetched once after the runtime was initialised.
  void* user = nullptr;
  void* friends = nullptr;
  void* networkingUtils = nullptr;
  void* messages = nullptr;
  void* matchmaking = nullptr;
  void* utils = nullptr;
  int32_t pipe = 0;
};

SteamApi& Steam();

// Resolves every function from `library`; false with the first missing name.
bool ResolveSteamApi(void* library, std::string& missing);

}  // namespace tw
