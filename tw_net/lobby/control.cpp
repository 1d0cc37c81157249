// The control connection to the launcher: the service's main loop reading commands, and event lines
// sent by a thread of their own from a bounded queue, so no thread holding steamLock ever waits on
// a launcher that stopped reading.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/local_socket.h"
#include "bridge/log.h"
#include "bridge/relay.h"
#include "bridge/steam_api.h"
#include "bridge/steam_transport.h"
#include "bridge/threads.h"
#include "lobby/service.h"

namespace tw {

namespace {

// A command line longer than this is cut there (the rest of the line is dropped, logged once): a
// stuck or hostile local peer must not grow tw_net's memory without bound.
constexpr size_t kMaxCommandLine = 64 * 1024;
// How much of the connection one receive takes.
constexpr size_t kReadBlock = 16 * 1024;
// Event lines waiting for the launcher; past this the launcher counts as gone.
constexpr size_t kMaxQueuedBytes = 4u << 20;
// A launcher that does not take the service's call within this has gone (or never listened).
constexpr auto kLauncherCallLimit = std::chrono::seconds(30);

struct Control {
  Socket socket = kInvalidSocket;
  // The control-send lock: guards the queue. Taken after steamLock, never before it.
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::string> queue;
  size_t queuedBytes = 0;
  bool sending = false;  // a line taken from the queue is being written
  std::atomic<bool> gone{false};
};

Control& TheControl() {
  static Control control;
  return control;
}

// Sender thread: writes queued lines in order. A failed send means the launcher is gone.
void SendQueuedLines() {
  Control& c = TheControl();
  for (;;) {
    std::string line;
    {
      std::unique_lock lock(c.lock);
      c.wake.wait(lock, [&] { return !c.queue.empty() || c.gone.load(); });
      if (c.queue.empty()) return;
      line = std::move(c.queue.front());
      c.queue.pop_front();
      c.queuedBytes -= line.size();
      c.sending = true;
    }
    const bool sent = SendAll(c.socket, line.data(), line.size());
    {
      std::lock_guard lock(c.lock);
      c.sending = false;
      if (!sent) c.gone.store(true);
    }
    c.wake.notify_all();
    if (!sent) {
      ShutdownBoth(c.socket);  // the reader sees the end and takes the launcher-gone path
      return;
    }
  }
}

// Before the process ends: lets the sender write what is queued, for a short while at most.
void DrainQueuedLines() {
  Control& c = TheControl();
  std::unique_lock lock(c.lock);
  c.wake.wait_for(lock, std::chrono::seconds(2), [&] { return c.gone.load() || (c.queue.empty() && !c.sending); });
}

}  // namespace

void RunControlCommand(std::string_view line) {
  const size_t space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  if (word == "TAG")
    HandleTag(rest);
  else if (word == "HOST")
    HandleHost(rest);
  else if (word == "LIST")
    HandleList(rest);
  else if (word == "CODE")
    HandleCode(rest);
  else if (word == "JOIN")
    HandleJoin(rest, false);
  else if (word == "WATCH")
    HandleJoin(rest, true);
  else if (word == "KICK")
    HandleKick(rest);
  else if (word == "START")
    HandleStart();
  else if (word == "LEAVE")
    HandleLeave();
  else if (word == "FRIENDS")
    HandleFriends();
  else if (word == "INVITE_TO")
    HandleInviteTo(rest);
}

namespace {

// The launcher closed the connection (or stopped reading): leave the room and end. A running match
// goes on until its game closes, in its room (membership is what lets only the room's members
// watch). The launcher ends the session when the match's game has ended, so a match whose game
// has not connected by then never gets it: the process ends, freeing the game ports.
[[noreturn]] void LauncherGone() {
  LogLine("launcher closed");
  bool matchRunning;
  {
    std::lock_guard lock(SteamLock());
    matchRunning = Service().matchStarted;
    if (!matchRunning) LeaveCurrentRoom();
  }
  if (!matchRunning) EndProcess(0);
  bool gameConnected;
  {
    std::lock_guard lock(Relay().gameLock);
    gameConnected = Relay().gameSocket != kInvalidSocket;
  }
  if (!gameConnected) {
    LogLine("the match's game never connected: closing");
    EndProcess(0);
  }
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// The relay could not take the game: the launcher shows why the match did not start.
void ReportGameFailure(const std::string& reason) { SendControlLine("ERROR The match could not start. " + reason); }

}  // namespace

LobbyService& Service() {
  static LobbyService service;
  return service;
}

std::string CleanText(std::string_view text) {
  std::string clean(text);
  for (char& c : clean)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return clean;
}

void SendControlLine(const std::string& text) {
  Control& c = TheControl();
  {
    std::lock_guard lock(c.lock);
    if (c.gone.load()) return;
    if (c.queuedBytes + text.size() + 1 > kMaxQueuedBytes) {
      c.gone.store(true);  // the launcher stopped reading: treated as gone
      ShutdownBoth(c.socket);
    } else {
      c.queue.push_back(text + "\n");
      c.queuedBytes += text.size() + 1;
    }
  }
  c.wake.notify_all();
  LogLine("-> %s", text.c_str());
}

void RunLobbyService(int32_t port) {
  Control& c = TheControl();
  c.socket = ConnectLocalWithin(port, kLauncherCallLimit);
  if (c.socket == kInvalidSocket) {
    LogLine("no launcher on port %d: closing", int(port));
    EndProcess(3);
  }
  if (!InitSteam()) {
    // Sent here and now (no other thread sends yet, no lock is held), whole before the process ends.
    const std::string line = "ERROR Steam not available\n";
    SendAll(c.socket, line.data(), line.size());
    LogLine("-> ERROR Steam not available");
    EndProcess(3);
  }
  if (!StartThread(SendQueuedLines)) EndProcess(3);
  SetBeforeExit(DrainQueuedLines);
  SetGameFailureReport(ReportGameFailure);
  {
    std::lock_guard lock(SteamLock());
    SteamApi& api = Steam();
    Service().self = api.UserGetSteamId(api.user);
    RegisterLobbies();
    SteamPeers().mayWatch = [](uint64_t user) { return Service().currentLobby == 0 || IsLobbyMember(user); };
    const char* name = api.FriendsGetPersonaName(api.friends);
    SendControlLine("ME " + std::to_string(Service().self) + " " + CleanText(name ? name : ""));
  }
  if (!StartThread(SteamPump)) EndProcess(3);

  // Commands are read a block at a time (a flood of small ones costs one receive per block, not
  // per byte) and cut into lines here.
  std::vector<char> block(kReadBlock);
  std::string line;
  bool overlong = false;  // the current line passed the cap: the rest of it is dropped
  for (;;) {
    const int got = ReceiveSome(c.socket, block.data(), int(block.size()));
    if (got <= 0) break;
    for (const char byte : std::string_view(block.data(), size_t(got))) {
      if (byte == '\r') continue;
      if (byte != '\n') {
        if (line.size() < kMaxCommandLine) {
          line += byte;
        } else if (!overlong) {
          overlong = true;
          LogLine("command line longer than %u bytes: the rest is dropped", unsigned(kMaxCommandLine));
        }
        continue;
      }
      LogLine("<- %s", line.c_str());
      {
        std::lock_guard lock(SteamLock());
        RunControlCommand(line);
      }
      NoteTraffic();  // its answer, a Steam callback, is polled for quickly for a while
      line.clear();
      overlong = false;
    }
  }
  {
    std::lock_guard lock(c.lock);  // under the lock, so the sender cannot miss the wake-up
    c.gone.store(true);
  }
  c.wake.notify_all();
  LauncherGone();
}

uint64_t ParseId(std::string_view text) {
  uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') break;
    value = value * 10 + uint64_t(ch - '0');
  }
  return value;
}

}  // namespace tw
