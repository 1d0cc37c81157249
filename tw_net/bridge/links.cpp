#include "bridge/links.h"

#include <chrono>
#include <thread>
#include <vector>

#include "bridge/local_socket.h"
#include "bridge/log.h"
#include "bridge/relay.h"
#include "bridge/steam_transport.h"
#include "bridge/threads.h"

namespace tw {

namespace {

// Player links reach the game one at a time: held from the 200 ms pause to the queue flush.
std::mutex playerConnectLock;

std::atomic<int>& OpenLinks() {
  static std::atomic<int> count{0};
  return count;
}

void WaitForRoom(SpecLink& link);

// Ends a link whose game does not take what is queued for it: both connections are shut down, so
// its writer and readers, blocked or not, end too. Called with the link's lock held.
void CloseLink(SpecLink& link) {
  MarkClosed(link);
  if (link.linkSocket != kInvalidSocket) ShutdownBoth(link.linkSocket);
  if (link.gameSocket != kInvalidSocket) ShutdownBoth(link.gameSocket);
}

}  // namespace

std::shared_ptr<SpecLink> MakeLink() {
  int open = OpenLinks().load();
  do {
    if (open >= kMaxLinks) return nullptr;
  } while (!OpenLinks().compare_exchange_weak(open, open + 1));
  return std::make_shared<SpecLink>();
}

void MarkClosed(SpecLink& link) {
  if (!link.closed.exchange(true)) OpenLinks().fetch_sub(1);
  link.wake.notify_all();
}

bool StartLinkThread(void (*body)(const std::shared_ptr<SpecLink>&), const std::shared_ptr<SpecLink>& link) {
  if (StartThread(body, link)) return true;
  LogLine("%s %llu: no thread for the link: closing", link->LogRole(), (unsigned long long)link->LogId());
  CloseLink(*link);
  return false;
}

std::atomic<int32_t>& SpectatorGamePort() {
  static std::atomic<int32_t> port{0};
  return port;
}

void StreamListener(int32_t listenPort, int32_t linkPort, bool spectator) {
  const Socket listener = ListenLocal(listenPort, 8);
  if (listener == kInvalidSocket) return;
  bool refusing = false;  // one log line per run of refusals
  for (;;) {
    const Socket accepted = AcceptStream(listener);
    if (accepted == kInvalidSocket) return;
    const std::shared_ptr<SpecLink> link = MakeLink();
    if (!link) {
      if (!refusing) LogLine("%s refused: %d links open", spectator ? "spectator" : "player", kMaxLinks);
      refusing = true;
      CloseSocket(accepted);
      continue;
    }
    refusing = false;
    link->linkSocket = accepted;
    link->port = uint16_t(linkPort);
    link->spectator = spectator;
    if (!spectator && !StartLinkThread(GameLinkThread, link)) continue;
    StartLinkThread(LinkReader, link);
  }
}

void LinkReader(const std::shared_ptr<SpecLink>& link) {
  std::vector<char> buffer(kChunk);
  bool first = true;
  for (;;) {
    const int got = ReceiveSome(link->linkSocket, buffer.data(), kChunk);
    if (got <= 0) break;
    if (first && link->spectator && !StartLinkThread(GameLinkThread, link)) break;
    first = false;
    DeliverToLink(*link, buffer.data(), size_t(got));
    WaitForRoom(*link);
  }
  // The remote side ended: the writer still sends what was queued, then shuts the game connection.
  MarkClosed(*link);
}

void DeliverToLink(SpecLink& link, const char* data, size_t size) {
  {
    std::lock_guard lock(link.lock);
    if (link.closed.load()) return;
    if (link.pendingBytes + size > kMaxPending) {
      LogLine("%s %llu: %llu bytes queued for a game that does not take them: closing", link.LogRole(),
              (unsigned long long)link.LogId(), (unsigned long long)link.pendingBytes);
      CloseLink(link);
      return;
    }
    link.pending.emplace_back(data, size);
    link.pendingBytes += size;
  }
  link.wake.notify_all();
}

namespace {

// How much a TCP link's reader lets wait for its game before it stops reading (TCP flow control
// then holds the remote side back).
constexpr size_t kReaderHighWater = 16 * size_t(kChunk);

// The last user of a link's game connection closes it.
void ReleaseGameSocket(SpecLink& link) {
  if (link.gameUsers.fetch_sub(1) != 1) return;
  std::lock_guard lock(link.lock);
  if (link.gameSocket != kInvalidSocket) CloseSocket(link.gameSocket);
  link.gameSocket = kInvalidSocket;
}

// Thread body: sends the link's queued data to its game, in order, until the link closes.
void LinkGameWriter(const std::shared_ptr<SpecLink>& link) {
  Socket game;
  {
    std::lock_guard lock(link->lock);
    game = link->gameSocket;
  }
  for (;;) {
    std::string chunk;
    {
      std::unique_lock lock(link->lock);
      // A short timeout as well: a close may be marked between the test and the wait.
      while (link->pending.empty() && !link->closed.load()) link->wake.wait_for(lock, std::chrono::milliseconds(100));
      if (link->pending.empty()) break;
      chunk = std::move(link->pending.front());
      link->pending.pop_front();
      link->pendingBytes -= chunk.size();
    }
    link->wake.notify_all();  // room for a reader that waits
    if (!SendAll(game, chunk.data(), chunk.size())) {
      MarkClosed(*link);
      break;
    }
  }
  ShutdownBoth(game);  // ends the reader's receive too
  ReleaseGameSocket(*link);
}

// A TCP link's reader waits while its game lags this far behind.
void WaitForRoom(SpecLink& link) {
  std::unique_lock lock(link.lock);
  while (link.pendingBytes > kReaderHighWater && !link.closed.load())
    link.wake.wait_for(lock, std::chrono::milliseconds(100));
}

}  // namespace

void GameLinkThread(const std::shared_ptr<SpecLink>& link) {
  RelayState& relay = Relay();
  std::unique_lock<std::mutex> turn(playerConnectLock, std::defer_lock);
  if (!link->spectator) {
    for (;;) {
      {
        std::lock_guard lock(relay.gameLock);
        if (relay.gameSocket != kInvalidSocket) break;
      }
      if (relay.stopRequested.load() || link->closed.load()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    turn.lock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const int32_t port = link->port != 0 ? link->port : SpectatorGamePort().load();
  const Socket game = ConnectLocalUntil(port, link->closed);
  if (game == kInvalidSocket) {  // the link ended before the game listened
    MarkClosed(*link);
    LogLine("%s %llu: closed", link->LogRole(), (unsigned long long)link->LogId());
    return;
  }
  {
    std::lock_guard lock(link->lock);
    link->gameSocket = game;
  }
  if (!StartLinkThread(LinkGameWriter, link)) {
    link->gameUsers.fetch_sub(1);  // no writer will release it
    ShutdownBoth(game);
    ReleaseGameSocket(*link);
    return;
  }
  if (turn.owns_lock()) {
    // A player link holds its turn until what waited for the game has reached it.
    std::unique_lock lock(link->lock);
    while (!link->pending.empty() && !link->closed.load()) link->wake.wait_for(lock, std::chrono::milliseconds(100));
    lock.unlock();
    turn.unlock();
  }
  LogLine("%s %llu: game connected", link->LogRole(), (unsigned long long)link->LogId());
  std::vector<char> buffer(kChunk);
  while (!link->closed.load()) {
    const int got = ReceiveSome(game, buffer.data(), kChunk);
    if (got <= 0) break;
    if (link->linkSocket == kInvalidSocket) {
      if (!SendToPeer(link->steamId, link->spectator ? 1 : 0, buffer.data(), size_t(got))) break;
    } else if (!SendAll(link->linkSocket, buffer.data(), size_t(got))) {
      break;
    }
  }
  MarkClosed(*link);
  // Closed now, not when the last holder lets go: a Steam link stays in its map until its sender is
  // heard from again, and must not keep the game connection meanwhile.
  ShutdownBoth(game);
  ReleaseGameSocket(*link);
  if (link->linkSocket != kInvalidSocket) ShutdownBoth(link->linkSocket);
  LogLine("%s %llu: closed", link->LogRole(), (unsigned long long)link->LogId());
}

}  // namespace tw
