// Extra streams beside the main one: one local TCP connection to the game per spectator and per
// extra player, each tied to a local TCP connection (bridge mode) or to a Steam user.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/socket.h"

namespace tw {

struct SpecLink {
  // lock guards gameSocket and pending; a leaf lock. `wake` tells the link's game writer (and a
  // TCP link's reader waiting for room) that pending or closed changed.
  std::mutex lock;
  std::condition_variable wake;
  Socket gameSocket = kInvalidSocket;
  Socket linkSocket = kInvalidSocket;  // the accepted local connection of a TCP link
  uint64_t steamId = 0;                // the remote user of a Steam link
  uint16_t port = 0;                   // game port; 0: the spectator game port
  bool spectator = false;
  std::deque<std::string> pending;
  size_t pendingBytes = 0;
  std::atomic<bool> closed{false};
  // The game connection's two users, its reader (GameLinkThread) and its writer; the last to finish
  // closes it, at once, not when the link itself goes.
  std::atomic<int> gameUsers{2};

  SpecLink() = default;
  SpecLink(const SpecLink&) = delete;
  SpecLink& operator=(const SpecLink&) = delete;
  // The last holder closes both connections; the threads only ever shut them down.
  ~SpecLink() {
    if (gameSocket != kInvalidSocket) CloseSocket(gameSocket);
    if (linkSocket != kInvalidSocket) CloseSocket(linkSocket);
  }

  uint64_t LogId() const { return steamId != 0 ? steamId : uint64_t(linkSocket); }
  const char* LogRole() const { return spectator ? "spectator" : "player"; }
};

// A room holds ten members: the host and nine others, each with at most one link. Links beyond
// that are refused, so no sender can make tw_net open connections and threads without end.
constexpr int kMaxLinks = 9;

// Makes a link if fewer than kMaxLinks are open; null when refused. Every link is made here.
std::shared_ptr<SpecLink> MakeLink();

// Ends the link (once): its pumps stop, and its place counts as free again.
void MarkClosed(SpecLink& link);

// Starts the link's threads; false (the link is closed) when the system refuses a thread.
bool StartLinkThread(void (*body)(const std::shared_ptr<SpecLink>&), const std::shared_ptr<SpecLink>& link);

// The port of the game's spectator listener that spectator links connect to (--spec-game).
std::atomic<int32_t>& SpectatorGamePort();

// Thread body: accepts stream connections on `listenPort` and makes a link for each.
void StreamListener(int32_t listenPort, int32_t linkPort, bool spectator);

// Thread bodies of one link: the game side, and for TCP links the remote side.
void GameLinkThread(const std::shared_ptr<SpecLink>& link);
void LinkReader(const std::shared_ptr<SpecLink>& link);

// Data for the link's game connection: queued (at most kMaxPending bytes; past that the link
// closes) and sent in order by the link's own writer once the game is connected, so the caller
// (SteamPump, serving every link) never waits on one game. Dropped once the link is closed.
void DeliverToLink(SpecLink& link, const char* data, size_t size);

}  // namespace tw
