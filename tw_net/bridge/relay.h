// The game stream relay: the local game's one TCP connection carried to the peer and back, byte for
// byte. The end of the game's connection ends the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/socket.h"

namespace tw {

// What arrived for the game before it connected may not grow past this; beyond it the relay ends
// as a failed write to the game does (nothing was sent to the game, the process ends with 0).
constexpr size_t kMaxPending = 64u << 20;

struct RelayState {
  // gameLock guards gameSocket and pendingToGame. It is a leaf: nothing else is taken under it.
  std::mutex gameLock;
  Socket gameSocket = kInvalidSocket;
  std::deque<std::string> pendingToGame;
  size_t pendingBytes = 0;
  Socket peerSocket = kInvalidSocket;  // TCP bridge mode only
  std::atomic<bool> stopRequested{false};
};

RelayState& Relay();

// Runs the game side on the calling thread and ends the process (0 when the stream ended, 3 when
// the game could not be listened for or accepted). `steamPeer` selects the Steam transport.
[[noreturn]] void RelayGame(int32_t gameListenPort, int32_t gameConnectPort, bool steamPeer);

// Data for the game: queued until it is connected, then sent in order. Past kMaxPending queued
// bytes the relay ends here.
void DeliverToGame(const char* data, size_t size);

// The Steam peer's session failed: the relay ends as when the peer closes, whether or not the game
// has connected yet.
void EndRelayForPeerGone();

// TCP bridge mode: the peer-to-game direction, on its own thread.
void PeerToGamePump();

// Ends the process now with `code`, standard error flushed and the before-exit step run; nothing
// else is cleaned up.
[[noreturn]] void EndProcess(int code);

// Where the relay reports why the game could not be taken (its port could not be listened on, or its
// connection failed), once, before the process ends with 3: the lobby service tells its launcher.
void SetGameFailureReport(void (*report)(const std::string& reason));

// A step EndProcess runs first (one at most): the lobby service sends its queued event lines there,
// so a GO already announced reaches the launcher even when the relay then cannot listen.
void SetBeforeExit(void (*step)());

}  // namespace tw
