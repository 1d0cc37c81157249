#include "bridge/steam_transport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "bridge/links.h"
#include "bridge/log.h"
#include "bridge/relay.h"
#include "bridge/steam_api.h"
#include "platform/env.h"
#include "platform/library.h"

namespace tw {

namespace {

// The interface versions the runtime is asked for, NUL-separated, ending in an empty entry.
constexpr char kInterfaceVersions[] =
    "SteamUtils011\0SteamNetworkingUtils004\0STEAMAPPS_INTERFACE_VERSION009\0SteamController008\0"
    "SteamFriends018\0STEAMHTMLSURFACE_INTERFACE_VERSION_005\0STEAMHTTP_INTERFACE_VERSION003\0SteamInput007\0"
    "STEAMINVENTORY_INTERFACE_V003\0SteamMatchMakingServers003\0SteamMatchMaking009\0"
    "STEAMMUSIC_INTERFACE_VERSION001\0SteamNetworkingMessages002\0SteamNetworkingSockets013\0SteamNetworking006\0"
    "STEAMPARENTALSETTINGS_INTERFACE_VERSION001\0SteamParties002\0STEAMREMOTEPLAY_INTERFACE_VERSION004\0"
    "STEAMREMOTESTORAGE_INTERFACE_VERSION016\0STEAMSCREENSHOTS_INTERFACE_VERSION003\0STEAMUGC_INTERFACE_VERSION021\0"
    "STEAMUSERSTATS_INTERFACE_VERSION013\0SteamUser023\0STEAMVIDEO_INTERFACE_V007\0";

constexpr int kConfigIceEnable = 104, kConfigSendRateMin = 10, kConfigSendRateMax = 11;
constexpr int kScopeGlobal = 1, kTypeInt32 = 1;

// Steam's messages interface has no blocking wait, so the pump polls: every kBusyPoll while a
// match's traffic flows (a message came or went, or a request went to Steam, within kBusyWindow),
// so what arrives waits a quarter of a millisecond at most; every millisecond when idle.
constexpr auto kBusyWindow = std::chrono::milliseconds(100);
constexpr int kBusyPollMicroseconds = 250, kIdlePollMicroseconds = 1000;

// When traffic last came or went (steady clock ticks): sends on the relay and link threads and the
// lobby service's requests mark it, and so does the pump for what it takes.
std::atomic<int64_t> lastTraffic{0};

bool TrafficFlows() {
  const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(lastTraffic.load())};
  return std::chrono::steady_clock::now() - last < kBusyWindow;
}

steam::NetworkingIdentity IdentityOf(uint64_t id) {
  steam::NetworkingIdentity identity{};
  identity.type = steam::kIdentitySteamId;
  identity.size = 8;
  identity.steamId64 = id;
  return identity;
}

uint64_t SteamIdOf(const steam::NetworkingIdentity& identity) {
  return identity.type == steam::kIdentitySteamId ? identity.steamId64 : 0;
}

bool Contains(const std::vector<uint64_t>& ids, uint64_t id) {
  for (uint64_t v : ids)
    if (v == id) return true;
  return false;
}

// The session callbacks; they run on SteamPump's thread with steamLock held.
struct Callbacks {
  void OnSessionRequest(const steam::SessionRequest& request) {
    SteamState& s = SteamPeers();
    const uint64_t requester = SteamIdOf(request.remote);
    if (s.acceptAnyPeer.load() && !IsValidSteamId(s.peerId.load())) s.peerId.store(requester);
    const bool player = Contains(s.extraPlayers, requester) || requester == s.peerId.load();
    // In bridge mode no room is joined, so any spectator is let in while spectators are served; in
    // a room only its members are.
    const bool spectator = SpectatorGamePort().load() != 0 && (!s.mayWatch || s.mayWatch(requester));
    if (player || spectator) {
      Steam().MessagesAcceptSessionWithUser(Steam().messages, &request.remote);
      LogLine("%s %llu connected", player ? "player" : "spectator", (unsigned long long)requester);
    } else {
      LogLine("ignored session request from %llu", (unsigned long long)requester);
    }
  }
  void OnSessionFailed(const steam::SessionFailed& info) {
    char debug[sizeof info.endDebug + 1] = {};
    std::memcpy(debug, info.endDebug, sizeof info.endDebug);
    LogLine("session failed: %d %s", info.endReason, debug);
    // The match's peer is gone: its silence would otherwise keep this relay (and its game) waiting
    // for ever. The relay is ended by SteamPump once steamLock is released (the game lock is
    // never taken under it).
    const uint64_t peer = SteamPeers().peerId.load();
    if (IsValidSteamId(peer) && SteamIdOf(info.remote) == peer) SteamPeers().peerSessionFailed.store(true);
  }

  // Manual dispatch: every pending callback of the process goes through here.
  void RunCallbacks() {
    SteamApi& api = Steam();
    api.ManualDispatchRunFrame(api.pipe);
    steam::CallbackMsg msg{};
    while (api.ManualDispatchGetNextCallback(api.pipe, &msg)) {
      if (msg.callback == steam::kCallbackSessionRequest && msg.paramSize >= int(sizeof(steam::SessionRequest)))
        OnSessionRequest(*reinterpret_cast<const steam::SessionRequest*>(msg.param));
      else if (msg.callback == steam::kCallbackSessionFailed && msg.paramSize >= int(sizeof(steam::SessionFailed)))
        OnSessionFailed(*reinterpret_cast<const steam::SessionFailed*>(msg.param));
      else if (msg.callback == steam::kCallbackCallCompleted && msg.paramSize >= int(sizeof(steam::CallCompleted)))
        OnCallCompleted(*reinterpret_cast<const steam::CallCompleted*>(msg.param));
      else if (const auto handler = Handlers().find(msg.callback); handler != Handlers().end())
        handler->second(msg.param, msg.paramSize);
      api.ManualDispatchFreeLastCallback(api.pipe);
    }
  }

  void OnCallCompleted(const steam::CallCompleted& done) {
    for (auto it = Waiting().begin(); it != Waiting().end(); ++it) {
      if (it->second.call != done.call) continue;
      WaitingCall waiting = std::move(it->second);
      Waiting().erase(it);
      std::vector<unsigned char> result(size_t(std::max(waiting.size, 1)));
      bool failed = true;
      SteamApi& api = Steam();
      const bool known = api.ManualDispatchGetApiCallResult(api.pipe, done.call, result.data(), waiting.size,
                                                            waiting.expected, &failed);
      waiting.handler(known && !failed ? result.data() : nullptr, !known || failed);
      return;
    }
  }

  struct WaitingCall {
    uint64_t call = 0;
    int expected = 0, size = 0;
    CallResultHandler handler;
  };
  static std::map<int, CallbackHandler>& Handlers() {
    static std::map<int, CallbackHandler> handlers;
    return handlers;
  }
  static std::map<int, WaitingCall>& Waiting() {
    static std::map<int, WaitingCall> waiting;
    return waiting;
  }
};

// The live spectator link of `sender`, made when it has none: closed links leave the map (their
// sockets are already closed), and a sender beyond kMaxLinks is refused, logged once.
std::shared_ptr<SpecLink> SpectatorLinkFor(SteamState& s, uint64_t sender) {
  const auto found = s.spectatorLinks.find(sender);
  if (found != s.spectatorLinks.end() && !found->second->closed.load()) return found->second;
  for (auto it = s.spectatorLinks.begin(); it != s.spectatorLinks.end();)
    it = it->second->closed.load() ? s.spectatorLinks.erase(it) : std::next(it);
  std::shared_ptr<SpecLink> link = MakeLink();
  if (!link) {
    if (s.refusedSpectators.insert(sender).second)
      LogLine("spectator %llu refused: %d links open", (unsigned long long)sender, kMaxLinks);
    return nullptr;
  }
  link->steamId = sender;
  link->spectator = true;
  if (!StartLinkThread(GameLinkThread, link)) return nullptr;
  s.spectatorLinks[sender] = link;
  return link;
}

}  // namespace

void OnSteamCallback(int id, CallbackHandler handler) { Callbacks::Handlers()[id] = std::move(handler); }

bool AwaitCallResult(int slot, uint64_t call, int expectedCallback, int size, CallResultHandler handler) {
  if (call == 0) return false;
  Callbacks::Waiting()[slot] = {call, expectedCallback, size, std::move(handler)};
  return true;
}

std::mutex& SteamLock() {
  static std::mutex lock;
  return lock;
}

SteamState& SteamPeers() {
  static SteamState state;
  return state;
}

bool IsValidSteamId(uint64_t id) {
  if (id == 0) return false;
  const uint32_t account = uint32_t(id);
  const uint32_t instance = uint32_t(id >> 32) & 0xFFFFF;
  const uint32_t type = uint32_t(id >> 52) & 0xF;
  const uint32_t universe = uint32_t(id >> 56);
  if (type < 1 || type > 10 || universe < 1 || universe > 4) return false;
  if (type == 1) return account != 0 && instance == 1;
  if (type == 7) return account != 0 && instance == 0;
  if (type == 3) return account != 0;
  return true;
}

bool InitSteam() {
  std::string reason;
  void* library = LoadSteamLibrary(reason);
  if (!library) {
    LogLine("%s not found", SteamLibraryName());
    if (!reason.empty()) LogLine("%s could not be loaded: %s", SteamLibraryName(), reason.c_str());
    return false;
  }
  std::string missing;
  if (!ResolveSteamApi(library, missing)) {
    LogLine("Steam not available: %s is missing %s", SteamLibraryName(), missing.c_str());
    return false;
  }
  SetProcessEnv("SteamAppId", "480");
  SetProcessEnv("SteamGameId", "480");
  SteamApi& api = Steam();
  char errorText[1024] = {};
  if (api.Init(kInterfaceVersions, errorText) != 0) {
    errorText[sizeof errorText - 1] = '\0';
    LogLine("Steam not available: %s", errorText);
    return false;
  }
  api.ManualDispatchInit();
  api.pipe = api.GetHSteamPipe();
  api.user = api.SteamUser();
  api.friends = api.SteamFriends();
  api.networkingUtils = api.SteamNetworkingUtils();
  api.messages = api.SteamNetworkingMessages();
  api.matchmaking = api.SteamMatchmaking();
  api.utils = api.SteamUtils();
  api.UtilsCheckPingDataUpToDate(api.networkingUtils, 1.0e10f);
  const int32_t iceOff = 0, rateMin = 1048576, rateMax = 8388608;
  api.UtilsSetConfigValue(api.networkingUtils, kConfigIceEnable, kScopeGlobal, 0, kTypeInt32, &iceOff);
  api.UtilsSetConfigValue(api.networkingUtils, kConfigSendRateMin, kScopeGlobal, 0, kTypeInt32, &rateMin);
  api.UtilsSetConfigValue(api.networkingUtils, kConfigSendRateMax, kScopeGlobal, 0, kTypeInt32, &rateMax);
  const char* name = api.FriendsGetPersonaName(api.friends);
  LogLine("Steam running as %s (%llu)", name ? name : "", (unsigned long long)api.UserGetSteamId(api.user));
  return true;
}

void NoteTraffic() { lastTraffic.store(std::chrono::steady_clock::now().time_since_epoch().count()); }

bool SendToPeer(uint64_t steamId, int channel, const char* data, size_t size) {
  if (steamId == 0) return false;
  const steam::NetworkingIdentity identity = IdentityOf(steamId);
  for (;;) {
    int result;
    {
      std::lock_guard lock(SteamLock());
      result = Steam().MessagesSendMessageToUser(Steam().messages, &identity, data, uint32_t(size),
                                                 steam::kSendReliableNoNagle, channel);
    }
    if (result == steam::kResultLimitExceeded) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (result == steam::kResultOk) {
      NoteTraffic();
      return true;
    }
    LogLine("send failed: %d", result);
    return false;
  }
}

bool SendGameBytesToPeer(const char* data, size_t size) {
  SteamState& s = SteamPeers();
  while (!IsValidSteamId(s.peerId.load())) {
    if (Relay().stopRequested.load()) {
      if (!IsValidSteamId(s.peerId.load())) return false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return SendToPeer(s.peerId.load(), s.spectateMode ? 1 : 0, data, size);
}

namespace {
// Messages go back to the runtime under steamLock, like every other call into it.
void ReleaseMessages(steam::NetworkingMessage** batch, int count) {
  if (count <= 0) return;
  std::lock_guard lock(SteamLock());
  for (int i = 0; i < count; ++i) Steam().MessageRelease(batch[i]);
}
}  // namespace

void SteamPump() {
  SteamApi& api = Steam();
  SteamState& s = SteamPeers();
  Callbacks callbacks;
  steam::NetworkingMessage* batch[32];
  while (!Relay().stopRequested.load()) {
    {
      std::lock_guard lock(SteamLock());
      callbacks.RunCallbacks();
    }
    if (s.peerSessionFailed.load()) EndRelayForPeerGone();
    int got;
    // The match state is written at a match start under steamLock: read it under the same lock.
    bool spectate;
    std::vector<uint64_t> extraPlayers;
    std::map<uint64_t, std::shared_ptr<SpecLink>> playerLinks;
    {
      std::lock_guard lock(SteamLock());
      spectate = s.spectateMode;
      extraPlayers = s.extraPlayers;
      playerLinks = s.playerLinks;
      got = api.MessagesReceiveMessagesOnChannel(api.messages, spectate ? 1 : 0, batch, 32);
    }
    for (int i = 0; i < got; ++i) {
      steam::NetworkingMessage* m = batch[i];
      const uint64_t sender = SteamIdOf(m->identityPeer);
      if (sender == s.peerId.load()) {
        DeliverToGame(static_cast<const char*>(m->data), size_t(m->size));
      } else if (!spectate && Contains(extraPlayers, sender)) {
        const auto link = playerLinks.find(sender);
        if (link != playerLinks.end() && !link->second->closed.load())
          DeliverToLink(*link->second, static_cast<const char*>(m->data), size_t(m->size));
      }
    }
    ReleaseMessages(batch, got);
    int spectatorMessages = 0;
    if (SpectatorGamePort().load() != 0 && !spectate) {
      {
        std::lock_guard lock(SteamLock());
        spectatorMessages = api.MessagesReceiveMessagesOnChannel(api.messages, 1, batch, 32);
      }
      for (int i = 0; i < spectatorMessages; ++i) {
        steam::NetworkingMessage* m = batch[i];
        const uint64_t sender = SteamIdOf(m->identityPeer);
        if (std::shared_ptr<SpecLink> link = SpectatorLinkFor(s, sender))
          DeliverToLink(*link, static_cast<const char*>(m->data), size_t(m->size));
      }
      ReleaseMessages(batch, spectatorMessages);
    }
    if (got > 0 || spectatorMessages > 0)
      NoteTraffic();
    else
      SleepMicroseconds(TrafficFlows() ? kBusyPollMicroseconds : kIdlePollMicroseconds);
  }
}

}  // namespace tw
