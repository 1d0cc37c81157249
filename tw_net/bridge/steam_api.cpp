#include "bridge/steam_api.h"

#include "platform/library.h"

namespace tw {

SteamApi& Steam() {
  static SteamApi api;
  return api;
}

namespace {
template <typename F>
bool Resolve(void* library, F& slot, const char* name, std::string& missing) {
  slot = reinterpret_cast<F>(LibrarySymbol(library, name));
  if (!slot && missing.empty()) missing = name;
  return slot != nullptr;
}
}  // namespace

bool ResolveSteamApi(void* library, std::string& missing) {
  SteamApi& s = Steam();
  missing.clear();
  Resolve(library, s.Init, "SteamInternal_SteamAPI_Init", missing);
  Resolve(library, s.GetHSteamUser, "SteamAPI_GetHSteamUser", missing);
  Resolve(library, s.GetHSteamPipe, "SteamAPI_GetHSteamPipe", missing);
  Resolve(library, s.ManualDispatchInit, "SteamAPI_ManualDispatch_Init", missing);
  Resolve(library, s.ManualDispatchRunFrame, "SteamAPI_ManualDispatch_RunFrame", missing);
  Resolve(library, s.ManualDispatchGetNextCallback, "SteamAPI_ManualDispatch_GetNextCallback", missing);
  Resolve(library, s.ManualDispatchFreeLastCallback, "SteamAPI_ManualDispatch_FreeLastCallback", missing);
  Resolve(library, s.SteamUser, "SteamAPI_SteamUser_v023", missing);
  Resolve(library, s.UserGetSteamId, "SteamAPI_ISteamUser_GetSteamID", missing);
  Resolve(library, s.SteamFriends, "SteamAPI_SteamFriends_v018", missing);
  Resolve(library, s.FriendsGetPersonaName, "SteamAPI_ISteamFriends_GetPersonaName", missing);
  Resolve(library, s.SteamNetworkingUtils, "SteamAPI_SteamNetworkingUtils_SteamAPI_v004", missing);
  Resolve(library, s.UtilsCheckPingDataUpToDate, "SteamAPI_ISteamNetworkingUtils_CheckPingDataUpToDate", missing);
  Resolve(library, s.UtilsSetConfigValue, "SteamAPI_ISteamNetworkingUtils_SetConfigValue", missing);
  Resolve(library, s.SteamNetworkingMessages, "SteamAPI_SteamNetworkingMessages_SteamAPI_v002", missing);
  Resolve(library, s.MessagesSendMessageToUser, "SteamAPI_ISteamNetworkingMessages_SendMessageToUser", missing);
  Resolve(library, s.MessagesReceiveMessagesOnChannel, "SteamAPI_ISteamNetworkingMessages_ReceiveMessagesOnChannel",
          missing);
  Resolve(library, s.MessagesAcceptSessionWithUser, "SteamAPI_ISteamNetworkingMessages_AcceptSessionWithUser", missing);
  Resolve(library, s.MessageRelease, "SteamAPI_SteamNetworkingMessage_t_Release", missing);
  Resolve(library, s.ManualDispatchGetApiCallResult, "SteamAPI_ManualDispatch_GetAPICallResult", missing);
  Resolve(library, s.SteamMatchmaking, "SteamAPI_SteamMatchmaking_v009", missing);
  Resolve(library, s.CreateLobby, "SteamAPI_ISteamMatchmaking_CreateLobby", missing);
  Resolve(library, s.AddRequestLobbyListStringFilter, "SteamAPI_ISteamMatchmaking_AddRequestLobbyListStringFilter",
          missing);
  Resolve(library, s.AddRequestLobbyListDistanceFilter, "SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter",
          missing);
  Resolve(library, s.AddRequestLobbyListResultCountFilter,
          "SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter", missing);
  Resolve(library, s.RequestLobbyList, "SteamAPI_ISteamMatchmaking_RequestLobbyList", missing);
  Resolve(library, s.GetLobbyByIndex, "SteamAPI_ISteamMatchmaking_GetLobbyByIndex", missing);
  Resolve(library, s.JoinLobby, "SteamAPI_ISteamMatchmaking_JoinLobby", missing);
  Resolve(library, s.LeaveLobby, "SteamAPI_ISteamMatchmaking_LeaveLobby", missing);
  Resolve(library, s.GetLobbyData, "SteamAPI_ISteamMatchmaking_GetLobbyData", missing);
  Resolve(library, s.SetLobbyData, "SteamAPI_ISteamMatchmaking_SetLobbyData", missing);
  Resolve(library, s.SetLobbyMemberData, "SteamAPI_ISteamMatchmaking_SetLobbyMemberData", missing);
  Resolve(library, s.GetLobbyMemberData, "SteamAPI_ISteamMatchmaking_GetLobbyMemberData", missing);
  Resolve(library, s.GetLobbyOwner, "SteamAPI_ISteamMatchmaking_GetLobbyOwner", missing);
  Resolve(library, s.GetNumLobbyMembers, "SteamAPI_ISteamMatchmaking_GetNumLobbyMembers", missing);
  Resolve(library, s.GetLobbyMemberByIndex, "SteamAPI_ISteamMatchmaking_GetLobbyMemberByIndex", missing);
  Resolve(library, s.InviteUserToLobby, "SteamAPI_ISteamMatchmaking_InviteUserToLobby", missing);
  Resolve(library, s.GetFriendCount, "SteamAPI_ISteamFriends_GetFriendCount", missing);
  Resolve(library, s.GetFriendByIndex, "SteamAPI_ISteamFriends_GetFriendByIndex", missing);
  Resolve(library, s.GetFriendPersonaName, "SteamAPI_ISteamFriends_GetFriendPersonaName", missing);
  Resolve(library, s.GetFriendPersonaState, "SteamAPI_ISteamFriends_GetFriendPersonaState", missing);
  Resolve(library, s.GetFriendGamePlayed, "SteamAPI_ISteamFriends_GetFriendGamePlayed", missing);
  Resolve(library, s.SteamUtils, "SteamAPI_SteamUtils_v011", missing);
  Resolve(library, s.GetAppId, "SteamAPI_ISteamUtils_GetAppID", missing);
  return missing.empty();
}

}  // namespace tw
