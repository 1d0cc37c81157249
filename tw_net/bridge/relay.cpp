#include "bridge/relay.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bridge/local_socket.h"
#include "bridge/log.h"
#include "bridge/steam_transport.h"
#include "platform/env.h"

namespace tw {

RelayState& Relay() {
  static RelayState state;
  return state;
}

namespace {
std::atomic<void (*)()> beforeExit{nullptr};
std::atomic<void (*)(const std::string&)> gameFailureReport{nullptr};

[[noreturn]] void GameNotTaken(const std::string& reason) {
  if (void (*report)(const std::string&) = gameFailureReport.exchange(nullptr)) report(reason);
  EndProcess(3);
}
}  // namespace

void SetBeforeExit(void (*step)()) { beforeExit.store(step); }

void SetGameFailureReport(void (*report)(const std::string& reason)) { gameFailureReport.store(report); }

void EndProcess(int code) {
  if (void (*step)() = beforeExit.exchange(nullptr)) step();
  std::fflush(stderr);
  std::fflush(stdout);
  ExitNow(code);
}

namespace {

[[noreturn]] void EndRelay(uint64_t bytesSent) {
  RelayState& r = Relay();
  LogLine("game closed (%llu bytes sent)", (unsigned long long)bytesSent);
  r.stopRequested.exchange(true);
  if (r.peerSocket != kInvalidSocket) ShutdownBoth(r.peerSocket);
  EndProcess(0);
}

}  // namespace

void DeliverToGame(const char* data, size_t size) {
  RelayState& r = Relay();
  std::lock_guard lock(r.gameLock);
  if (r.gameSocket == kInvalidSocket) {
    if (r.pendingBytes + size > kMaxPending) {
      // As a failed write to the game: the relay ends, once, here. The game thread may be waiting
      // in accept for a game that never comes, so it cannot be the one to end it.
      LogLine("game not connected and %llu bytes queued for it: closing", (unsigned long long)r.pendingBytes);
      EndRelay(0);
    }
    r.pendingToGame.emplace_back(data, size);
    r.pendingBytes += size;
    return;
  }
  if (!SendAll(r.gameSocket, data, size)) r.stopRequested.exchange(true);
}

void EndRelayForPeerGone() {
  RelayState& r = Relay();
  if (r.stopRequested.exchange(true)) return;  // already ending
  LogLine("peer closed");
  std::lock_guard lock(r.gameLock);
  if (r.gameSocket == kInvalidSocket) EndRelay(0);  // the game thread may wait for a game that never comes
  ShutdownBoth(r.gameSocket);                       // the game thread's receive ends, and with it the relay
}

void RelayGame(int32_t gameListenPort, int32_t gameConnectPort, bool steamPeer) {
  RelayState& r = Relay();
  Socket game = kInvalidSocket;
  if (gameListenPort != 0) {
    const std::string port = std::to_string(uint16_t(gameListenPort));
    const Socket listener = ListenLocal(gameListenPort, 1);
    if (listener == kInvalidSocket)
      GameNotTaken("The game's port " + port + " could not be opened: another program may be using it.");
    game = AcceptStream(listener);
    CloseSocket(listener);
    if (game == kInvalidSocket) GameNotTaken("The game's connection on port " + port + " failed.");
  } else {
    game = ConnectLocalUntil(gameConnectPort, r.stopRequested);
    if (game == kInvalidSocket) EndRelay(0);  // the peer went away before the game listened
  }
  {
    std::lock_guard lock(r.gameLock);
    r.gameSocket = game;
    for (const std::string& entry : r.pendingToGame) SendAll(game, entry.data(), entry.size());
    r.pendingToGame.clear();
    r.pendingBytes = 0;
    LogLine("game connected");
  }
  uint64_t sent = 0;
  std::vector<char> buffer(kChunk);
  for (;;) {
    if (r.stopRequested.load()) break;
    const int got = ReceiveSome(game, buffer.data(), kChunk);
    if (got <= 0) break;
    if (!steamPeer) {
      if (!SendAll(r.peerSocket, buffer.data(), size_t(got))) break;
    } else if (!SendGameBytesToPeer(buffer.data(), size_t(got))) {
      break;
    }
    sent += uint64_t(got);
  }
  EndRelay(sent);
}

void PeerToGamePump() {
  RelayState& r = Relay();
  std::vector<char> buffer(kChunk);
  for (;;) {
    const int got = ReceiveSome(r.peerSocket, buffer.data(), kChunk);
    if (got <= 0) break;
    DeliverToGame(buffer.data(), size_t(got));
  }
  LogLine("peer closed");
  r.stopRequested.exchange(true);
  std::lock_guard lock(r.gameLock);
  if (r.gameSocket != kInvalidSocket) ShutdownBoth(r.gameSocket);
}

}  // namespace tw
