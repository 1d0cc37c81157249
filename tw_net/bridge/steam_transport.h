// The Steam side of tw_net: bringing Steam up, the game stream carried in Steam networking
// messages, sessions, and the Steam spectator and player links.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace tw {

struct SpecLink;

// Every Steamworks call after InitSteam is made holding steamLock. It is taken before the
// control-send lock; the game lock and each link's lock are leaves and never held while taking it.
std::mutex& SteamLock();

struct SteamState {
  std::atomic<uint64_t> peerId{0};
  std::atomic<bool> acceptAnyPeer{false};
  bool spectateMode = false;
  std::vector<uint64_t> extraPlayers;                            // filled once at a match start
  std::map<uint64_t, std::shared_ptr<SpecLink>> playerLinks;     // likewise
  std::map<uint64_t, std::shared_ptr<SpecLink>> spectatorLinks;  // SteamPump's own
  std::set<uint64_t> refusedSpectators;                          // SteamPump's own: refusals logged
  std::atomic<bool> peerSessionFailed{false};                    // the match's peer is gone
  // In a room, only its members may open a spectator session; set by the lobby service. Called
  // with steamLock held. Empty: everyone (bridge mode joins no room).
  std::function<bool(uint64_t)> mayWatch;
};
SteamState& SteamPeers();

// The SDK's CSteamID::IsValid rules.
bool IsValidSteamId(uint64_t id);

// Loads the Steam runtime library and signs in. False, logged, when Steam cannot be used.
bool InitSteam();

// One chunk to a Steam user, reliable, on `channel`; retried while Steam says too much is queued.
bool SendToPeer(uint64_t steamId, int channel, const char* data, size_t size);

// Traffic came or went, or a request went to Steam: for a while SteamPump polls every quarter of a
// millisecond instead of every millisecond, so what comes next is taken as soon as it arrives.
void NoteTraffic();

// Steam bridge mode: the game's bytes to the peer, once one is known. False ends the relay.
bool SendGameBytesToPeer(const char* data, size_t size);

// The Steam pump thread: callbacks, messages from the peer to the game, spectator links.
void SteamPump();

// Callbacks beyond the session ones, by callback id: the handler gets the callback's structure.
// Registered with steamLock held; handlers run on SteamPump's thread with steamLock held.
using CallbackHandler = std::function<void(const void* data, int size)>;
void OnSteamCallback(int id, CallbackHandler handler);

// An asynchronous call's result: when `call` completes, `handler(result, failed)` runs on
// SteamPump's thread with steamLock held (`result` is null when failed). `slot` names the waiting
// call result: a new call on the same slot drops the earlier one. A call of 0 binds nothing and
// returns false. Called with steamLock held.
using CallResultHandler = std::function<void(const void* result, bool failed)>;
bool AwaitCallResult(int slot, uint64_t call, int expectedCallback, int size, CallResultHandler handler);

}  // namespace tw
