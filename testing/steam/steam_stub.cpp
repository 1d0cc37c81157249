// Stand-in for the Steam runtime library, built under the runtime's file name: the exported C
// functions tw_net resolves, carried out against the stand-in hub (steam_hub.py) on loopback.
// Each process is one signed-in user, named by the environment:
//   QM_STEAM_HUB   the hub's port on 127.0.0.1      QM_STEAM_ID    the user's SteamID64
//   QM_STEAM_NAME  the user's persona name
// Without a reachable hub, init fails with a readable text, as the runtime does without a client.
//
// What it reproduces of the real runtime's limits and timing:
// - Nagle's delay: a message sent without the no-Nagle flag (1) and smaller than one packet's
//   payload (about 1200 bytes) waits, per receiving user, until the first waiting one is NagleTime
//   old (config value 12, 5000 us unless set, 0..20000), until what waits fills a packet, until a
//   no-Nagle or larger message to that user is sent (it goes after what waited), or until
//   FlushMessagesToUser. What waits goes in the order it was sent.
// - The send rate: sends drain at the process's SendRateMax (config value 11, clamped to
//   1024..0x10000000 bytes a second), 1 MiB/s when it set none, the runtime's default.
// - The send buffer: 512 KiB queued (waiting messages included) answers "limit exceeded" (25).
// - One message is at most 512 KiB ("invalid param", 8); a send to a user whose session failed,
//   or after the network went, answers "no connection" (3).
// - Interfaces before a successful init are null; every call still waiting when the network goes
//   completes as an I/O failure; callbacks and call results are handed out only after
//   ManualDispatch_RunFrame.
// - The network going (the hub's connection lost) is Steam's servers going: SteamServersDisconnected
//   (103) is posted, and LobbyKicked (512, due to disconnect) for every lobby the user was in, which
//   it is in no more. The real client reconnects later and posts SteamServersConnected; this one
//   never does.
// - Lobby data: only the owner writes it; a key longer than 255 bytes or a value longer than 8192
//   bytes is refused (SetLobbyData answers false; member data is dropped).
// - The interfaces are not safe for two threads at once: a second caller aborts the process.
// What it does not reproduce yet:
// - init's other checks (the app's ownership, steam_appid.txt, the client's own version) and its
//   exact failure texts; GetAppID is always 480;
// - per-connection configuration (only the global scope is kept; other scopes are accepted and
//   ignored), SendRateMin and the bandwidth estimate between the two rates; CheckPingDataUpToDate
//   is always true (no relay network to measure);
// - sessions: a session request is raised by the hub, but the runtime's session timeouts and
//   idle close (AcceptSessionWithUser on a user who never asked still answers true);
// - unreliable delivery: every message arrives, in order, whatever its flags; no loss, no
//   reordering, no MTU below the nominal packet;
// - lobby limits beyond the data sizes: member limits other than the hub's, the 50-lobby list
//   cap, rate limits on lobby creation and data writes, calls on a lobby the user left other than
//   data writes (they go to the hub, which ignores them);
// - the Steam client's own life: sign-out, offline mode, the overlay, persona changes while running.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#define EXPORT extern "C" __declspec(dllexport)
using SocketHandle = SOCKET;
constexpr int kNoSignal = 0;
static void CloseHandleOf(SocketHandle s) { closesocket(s); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#define EXPORT extern "C" __attribute__((visibility("default")))
using SocketHandle = int;
constexpr int kNoSignal = MSG_NOSIGNAL;
static void CloseHandleOf(SocketHandle s) { ::close(s); }
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Layouts of the public API, declared here independently of tw_net so that a mismatch shows.
// Callback structures are packed to 8 on Windows and to 4 elsewhere.
#if defined(_WIN32)
#pragma pack(push, 8)
#else
#pragma pack(push, 4)
#endif
struct CallbackMsg {
  int32_t user, callback;
  uint8_t* param;
  int32_t paramSize;
};
#pragma pack(pop)
#if defined(_WIN32)
static_assert(sizeof(CallbackMsg) == 24);
#else
static_assert(sizeof(CallbackMsg) == 20);
#endif

struct Identity {
  int32_t type, size;
  union {
    uint64_t steamId;
    char reserved[128];
  };
};
static_assert(sizeof(Identity) == 136);

struct Message {
  void* data;
  int32_t size;
  uint32_t connection;
  Identity peer;
  int64_t connectionUserData, timeReceived, messageNumber;
  void (*freeData)(Message*);
  void (*release)(Message*);
  int32_t channel, flags;
  int64_t userData;
  uint16_t lane, pad;
};
static_assert(sizeof(Message) == 216);

struct SessionFailed {
  Identity remote;
  unsigned char middle[44];
  int32_t endReason;
  char endDebug[128];
  unsigned char rest[384];
};
static_assert(sizeof(SessionFailed) == 696);

// Callback and call-result structures (packed like CallbackMsg).
#if defined(_WIN32)
#pragma pack(push, 8)
#else
#pragma pack(push, 4)
#endif
struct CallCompleted {  // 703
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

enum Frame : uint8_t {
  kHello = 1,
  kWelcome = 2,
  kRefused = 3,
  kSend = 4,
  kAccept = 5,
  kMsg = 6,
  kRequest = 7,
  kFailed = 8,
  kCreate = 20,
  kList = 21,
  kJoin = 22,
  kLeave = 23,
  kSetData = 24,
  kSetMemberData = 25,
  kInvite = 26,
  kCreated = 40,
  kListed = 41,
  kEntered = 42,
  kLobby = 43,
  kChat = 44,
  kData = 45,
  kJoinRequested = 46,
  kFriends = 47,
  kNames = 48,
};

struct LobbyState {
  uint64_t owner = 0;
  int32_t limit = 0;
  std::vector<uint64_t> members;
  std::map<std::string, std::string> data;
  std::map<std::pair<uint64_t, std::string>, std::string> memberData;
};

struct Friend {
  uint64_t id;
  int32_t state;
  std::string name;
};
constexpr uint32_t kMaxMessage = 512 * 1024;  // Steam's limit for one message
// Steam's send buffer: beyond it, sends answer "limit exceeded" (25) until the link drains it, at
// the send rate.
constexpr size_t kMaxQueued = 512 * 1024;
constexpr int kResultOk = 1, kResultInvalidParam = 8, kResultNoConnection = 3, kResultLimitExceeded = 25;
constexpr int kSendNoNagle = 1;
constexpr uint32_t kPacketPayload = 1200;  // what one packet carries of messages
// Configuration values, their defaults and ranges (the runtime clamps what it is given).
constexpr int kConfigSendRateMax = 11, kConfigNagleTime = 12, kScopeGlobal = 1, kTypeInt32 = 1;
constexpr int32_t kDefaultSendRate = 1024 * 1024, kMinSendRate = 1024, kMaxSendRate = 0x10000000;
constexpr int32_t kDefaultNagleUs = 5000, kMaxNagleUs = 20000;
constexpr size_t kMaxLobbyKey = 255, kMaxLobbyValue = 8192;

using Clock = std::chrono::steady_clock;

// Messages to one user held back by Nagle's delay, in the order they were sent.
struct Waiting {
  std::deque<std::vector<uint8_t>> frames;
  uint32_t payload = 0;   // message bytes waiting, against one packet
  Clock::time_point due;  // when the first waiting message has waited NagleTime
};

struct Callback {
  int id;
  std::vector<uint8_t> data;
  bool ioFailure = false;  // a call result that failed on the network: no data
};

struct Client {
  SocketHandle socket{};
  uint64_t id = 0;
  std::string name;
  std::mutex lock;  // everything below
  std::condition_variable wake;
  std::deque<Callback> arrived;    // from the network, until the next RunFrame
  std::deque<Callback> callbacks;  // what RunFrame made ready for GetNextCallback
  std::vector<uint8_t> current;    // the callback handed out last, alive until freed
  std::map<int, std::deque<Message*>> inbox;
  std::deque<std::vector<uint8_t>> outbox;
  std::vector<uint64_t> failedPeers;  // sessions that failed: sends to them fail too
  uint64_t nextCall = 1;
  std::map<uint64_t, int> pendingCalls;                      // calls sent, unanswered: their result's id
  std::map<uint64_t, Callback> callResults;                  // finished calls, until read
  std::map<uint64_t, LobbyState> lobbies;                    // lobbies this user is in or has listed
  std::vector<uint64_t> listed;                              // the last list's lobbies, in order
  std::vector<std::pair<std::string, std::string>> filters;  // for the next list request
  int32_t resultCount = 0;
  std::vector<Friend> friends;
  std::map<uint64_t, std::string> names;  // of the members of lobbies this user was in
  std::string textResult;                 // storage for the last text handed out
  size_t outboxBytes = 0;                 // queued to send, waiting messages included
  std::map<uint64_t, Waiting> waiting;    // by receiving user
  int32_t sendRate = kDefaultSendRate;    // bytes a second
  int32_t nagleUs = kDefaultNagleUs;
  bool connected = false;
  bool initialised = false;                 // init succeeded: the interfaces answer
  std::atomic<bool> manualDispatch{false};  // ManualDispatch_Init was called
};

// The one signed-in user of this process. Never destroyed: the library's threads are detached and
// may still run while the process exits.
Client& Me() {
  static Client* client = new Client;
  return *client;
}

bool ReadAll(SocketHandle s, void* buffer, size_t size) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    const int n = int(::recv(s, p, int(size), 0));
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool WriteAll(SocketHandle s, const uint8_t* data, size_t size) {
  while (size > 0) {
    const int n = int(::send(s, reinterpret_cast<const char*>(data), int(size), kNoSignal));
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

std::vector<uint8_t> MakeFrame(Frame kind, const void* a, size_t aSize, const void* b = nullptr, size_t bSize = 0) {
  const uint32_t length = uint32_t(1 + aSize + bSize);
  std::vector<uint8_t> frame(4 + length);
  std::memcpy(frame.data(), &length, 4);
  frame[4] = kind;
  if (aSize) std::memcpy(frame.data() + 5, a, aSize);
  if (bSize) std::memcpy(frame.data() + 5 + aSize, b, bSize);
  return frame;
}

template <typename T>
std::vector<uint8_t> Bytes(const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  return std::vector<uint8_t>(p, p + sizeof value);
}

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  template <typename T>
  T Get() {
    T value{};
    if (size_t(end - p) >= sizeof value) std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
  }
  std::string Text() {
    const uint16_t n = Get<uint16_t>();
    std::string out(reinterpret_cast<const char*>(p), size_t(end - p) < n ? 0 : n);
    p += n;
    return out;
  }
};

uint64_t ReadLobbyState(Reader& r, Client& c) {
  const uint64_t id = r.Get<uint64_t>();
  LobbyState state;
  state.owner = r.Get<uint64_t>();
  state.limit = r.Get<int32_t>();
  for (uint32_t n = r.Get<uint32_t>(); n > 0; --n) state.members.push_back(r.Get<uint64_t>());
  for (uint32_t n = r.Get<uint32_t>(); n > 0; --n) {
    std::string key = r.Text();
    state.data[key] = r.Text();
  }
  for (uint32_t n = r.Get<uint32_t>(); n > 0; --n) {
    const uint64_t member = r.Get<uint64_t>();
    std::string key = r.Text();
    state.memberData[{member, key}] = r.Text();
  }
  c.lobbies[id] = std::move(state);
  return id;
}

// A finished call: its result is kept for GetAPICallResult, and callback 703 announces it.
void Complete(Client& c, uint64_t call, int id, std::vector<uint8_t> result) {
  if (call == 0) return;
  c.pendingCalls.erase(call);
  CallCompleted done{call, id, uint32_t(result.size())};
  c.callResults[call] = {id, std::move(result)};
  c.arrived.push_back({703, Bytes(done)});
}

// The network is gone: as in Steam, every call still waiting completes, as an I/O failure.
void FailPendingCalls(Client& c) {
  for (const auto& [call, id] : c.pendingCalls) {
    c.callResults[call] = {id, {}, true};
    c.arrived.push_back({703, Bytes(CallCompleted{call, id, 0})});
  }
  c.pendingCalls.clear();
}

std::vector<uint8_t> Text16(const std::string& text) {
  std::vector<uint8_t> out(2 + text.size());
  const uint16_t n = uint16_t(text.size());
  std::memcpy(out.data(), &n, 2);
  std::memcpy(out.data() + 2, text.data(), text.size());
  return out;
}

void FreeMessage(Message* m) {
  std::free(m->data);
  delete m;
}

void Receive() {
  Client& c = Me();
  for (;;) {
    uint32_t length = 0;
    if (!ReadAll(c.socket, &length, 4) || length == 0) break;
    std::vector<uint8_t> body(length);
    if (!ReadAll(c.socket, body.data(), length)) break;
    const uint8_t kind = body[0];
    const uint8_t* p = body.data() + 1;
    std::lock_guard guard(c.lock);
    if (kind == kMsg && length >= 13) {
      auto* m = new Message{};
      std::memcpy(&m->peer.steamId, p, 8);
      m->peer.type = 16;
      m->peer.size = 8;
      std::memcpy(&m->channel, p + 8, 4);
      m->size = int32_t(length - 13);
      m->data = std::malloc(size_t(m->size) + 1);
      std::memcpy(m->data, p + 12, size_t(m->size));
      m->release = FreeMessage;
      c.inbox[m->channel].push_back(m);
    } else if (kind == kRequest && length >= 9) {
      Identity who{};
      who.type = 16;
      who.size = 8;
      std::memcpy(&who.steamId, p, 8);
      c.arrived.push_back({1251, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&who),
                                                      reinterpret_cast<uint8_t*>(&who) + sizeof who)});
    } else if (kind == kCreated) {
      Reader r{p, body.data() + length};
      const uint64_t call = r.Get<uint64_t>();
      LobbyCreated created{};
      created.result = r.Get<int32_t>();
      created.lobby = r.Get<uint64_t>();
      Complete(c, call, 513, Bytes(created));
    } else if (kind == kListed) {
      Reader r{p, body.data() + length};
      const uint64_t call = r.Get<uint64_t>();
      const uint32_t count = r.Get<uint32_t>();
      c.listed.clear();
      for (uint32_t i = 0; i < count; ++i) c.listed.push_back(ReadLobbyState(r, c));
      Complete(c, call, 510, Bytes(LobbyMatchList{count}));
    } else if (kind == kEntered) {
      Reader r{p, body.data() + length};
      const uint64_t call = r.Get<uint64_t>();
      LobbyEnter enter{};
      enter.lobby = r.Get<uint64_t>();
      enter.response = uint32_t(r.Get<int32_t>());
      Complete(c, call, 504, Bytes(enter));
      c.arrived.push_back({504, Bytes(enter)});
    } else if (kind == kLobby) {
      Reader r{p, body.data() + length};
      ReadLobbyState(r, c);
    } else if (kind == kChat) {
      Reader r{p, body.data() + length};
      LobbyChatUpdate update{};
      update.lobby = r.Get<uint64_t>();
      update.changed = r.Get<uint64_t>();
      update.by = r.Get<uint64_t>();
      update.change = uint32_t(r.Get<int32_t>());
      c.arrived.push_back({506, Bytes(update)});
    } else if (kind == kData) {
      Reader r{p, body.data() + length};
      LobbyDataUpdate update{};
      update.lobby = r.Get<uint64_t>();
      update.member = r.Get<uint64_t>();
      update.success = 1;
      c.arrived.push_back({505, Bytes(update)});
    } else if (kind == kJoinRequested) {
      Reader r{p, body.data() + length};
      JoinRequested request{};
      request.lobby = r.Get<uint64_t>();
      request.friendId = r.Get<uint64_t>();
      c.arrived.push_back({333, Bytes(request)});
    } else if (kind == kNames) {
      Reader r{p, body.data() + length};
      for (uint32_t n = r.Get<uint32_t>(); n > 0; --n) {
        const uint64_t id = r.Get<uint64_t>();
        c.names[id] = r.Text();
      }
    } else if (kind == kFriends) {
      Reader r{p, body.data() + length};
      c.friends.clear();
      for (uint32_t n = r.Get<uint32_t>(); n > 0; --n) {
        Friend f;
        f.id = r.Get<uint64_t>();
        f.state = r.Get<int32_t>();
        f.name = r.Text();
        c.friends.push_back(std::move(f));
      }
    } else if (kind == kFailed && length >= 13) {
      SessionFailed failed{};
      failed.remote.type = 16;
      failed.remote.size = 8;
      std::memcpy(&failed.remote.steamId, p, 8);
      std::memcpy(&failed.endReason, p + 8, 4);
      std::snprintf(failed.endDebug, sizeof failed.endDebug, "%.*s", int(length - 13),
                    reinterpret_cast<const char*>(p + 12));
      c.failedPeers.push_back(failed.remote.steamId);
      c.arrived.push_back({1252, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&failed),
                                                      reinterpret_cast<uint8_t*>(&failed) + sizeof failed)});
    }
  }
  std::lock_guard guard(c.lock);
  c.connected = false;
  FailPendingCalls(c);
  // The hub gone is Steam gone: as the client does, it says so, and removes the user from every
  // lobby it was in (LobbyKicked_t, "due to disconnect").
  c.arrived.push_back({103, Bytes(int32_t(3))});  // SteamServersDisconnected_t, k_EResultNoConnection
  for (const auto& [lobby, state] : c.lobbies) {
    LobbyKicked kicked{};
    kicked.lobby = lobby;
    kicked.admin = lobby;
    kicked.dueToDisconnect = 1;
    c.arrived.push_back({512, Bytes(kicked)});
  }
  c.lobbies.clear();
  c.wake.notify_all();
}

// What waits for `peer` goes out now, in order (its bytes are already counted as queued).
void Release(Client& c, uint64_t peer) {
  const auto found = c.waiting.find(peer);
  if (found == c.waiting.end()) return;
  for (auto& frame : found->second.frames) c.outbox.push_back(std::move(frame));
  c.waiting.erase(found);
  c.wake.notify_all();
}

// Releases what has waited its Nagle time; returns when the next waiting message is due.
std::optional<Clock::time_point> ReleaseDue(Client& c, Clock::time_point now) {
  std::optional<Clock::time_point> next;
  for (auto it = c.waiting.begin(); it != c.waiting.end();) {
    const auto peer = it->first;
    const auto due = it->second.due;
    ++it;
    if (due <= now)
      Release(c, peer);
    else if (!next || due < *next)
      next = due;
  }
  return next;
}

void Send() {
  Client& c = Me();
  for (;;) {
    std::vector<uint8_t> frame;
    double rate = 0;
    {
      std::unique_lock guard(c.lock);
      for (;;) {
        const auto next = ReleaseDue(c, Clock::now());
        if (!c.outbox.empty() || !c.connected) break;
        if (next)
          c.wake.wait_until(guard, *next);
        else
          c.wake.wait(guard);
      }
      if (c.outbox.empty()) return;
      frame = std::move(c.outbox.front());
      c.outbox.pop_front();
      rate = double(c.sendRate);
    }
    const auto started = Clock::now();
    const bool ok = WriteAll(c.socket, frame.data(), frame.size());
    // The send rate: what was sent takes its time on the wire before the buffer has room again.
    std::this_thread::sleep_until(started + std::chrono::duration<double>(double(frame.size()) / rate));
    std::lock_guard guard(c.lock);
    c.outboxBytes -= frame.size();
    if (!ok) return;
  }
}

void Queue(std::vector<uint8_t> frame) {
  Client& c = Me();
  c.outboxBytes += frame.size();
  c.outbox.push_back(std::move(frame));
  c.wake.notify_all();
}

// A networking message to `peer`: held back by Nagle's delay, or sent at once with what waited.
void QueueMessage(Client& c, uint64_t peer, std::vector<uint8_t> frame, uint32_t size, int flags) {
  if ((flags & kSendNoNagle) || size >= kPacketPayload || c.nagleUs == 0) {
    Release(c, peer);
    Queue(std::move(frame));
    return;
  }
  Waiting& w = c.waiting[peer];
  if (w.frames.empty()) w.due = Clock::now() + std::chrono::microseconds(c.nagleUs);
  c.outboxBytes += frame.size();
  w.frames.push_back(std::move(frame));
  w.payload += size;
  if (w.payload >= kPacketPayload)
    Release(c, peer);  // a full packet goes at once
  else
    c.wake.notify_all();  // the sender's timer
}

char interfaceTag[8];  // distinct non-null "interface pointers"

// An interface pointer: null until init has succeeded, as in the runtime.
void* Interface(int n) { return Me().initialised ? &interfaceTag[n] : nullptr; }

// The runtime's interfaces are not safe for two threads at once; a program that calls in from two
// threads without a lock of its own is stopped here, loudly, so every test checks the rule.
std::atomic<int> callersInside{0};
struct OneCaller {
  OneCaller() {
    if (callersInside.fetch_add(1) != 0) {
      std::fprintf(stderr, "stand-in Steam runtime: two threads called in at once\n");
      std::abort();
    }
  }
  ~OneCaller() { callersInside.fetch_sub(1); }
  OneCaller(const OneCaller&) = delete;
  OneCaller& operator=(const OneCaller&) = delete;
};

constexpr int kInitFailedGeneric = 1, kInitVersionMismatch = 3;  // ESteamAPIInitResult

// The interface versions the stand-in client serves: those of the SDK release tw_net is built for.
bool KnownInterfaceVersion(std::string_view version) {
  static constexpr std::string_view kKnown[] = {"SteamUtils011",
                                                "SteamNetworkingUtils004",
                                                "STEAMAPPS_INTERFACE_VERSION009",
                                                "SteamController008",
                                                "SteamFriends018",
                                                "STEAMHTMLSURFACE_INTERFACE_VERSION_005",
                                                "STEAMHTTP_INTERFACE_VERSION003",
                                                "SteamInput007",
                                                "STEAMINVENTORY_INTERFACE_V003",
                                                "SteamMatchMakingServers003",
                                                "SteamMatchMaking009",
                                                "STEAMMUSIC_INTERFACE_VERSION001",
                                                "SteamNetworkingMessages002",
                                                "SteamNetworkingSockets013",
                                                "SteamNetworking006",
                                                "STEAMPARENTALSETTINGS_INTERFACE_VERSION001",
                                                "SteamParties002",
                                                "STEAMREMOTEPLAY_INTERFACE_VERSION004",
                                                "STEAMREMOTESTORAGE_INTERFACE_VERSION016",
                                                "STEAMSCREENSHOTS_INTERFACE_VERSION003",
                                                "STEAMUGC_INTERFACE_VERSION021",
                                                "STEAMUSERSTATS_INTERFACE_VERSION013",
                                                "SteamUser023",
                                                "STEAMVIDEO_INTERFACE_V007"};
  for (std::string_view known : kKnown)
    if (known == version) return true;
  return false;
}

}  // namespace

namespace {
// QM_STEAM_HUB is the hub's port on loopback, or (POSIX) the path of its Unix socket, which reaches
// it from any network namespace.
bool ConnectToHub(Client& c, const char* where) {
#if !defined(_WIN32)
  if (where[0] == '/') {
    c.socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", where);
    if (::connect(c.socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    CloseHandleOf(c.socket);
    return false;
  }
#endif
  c.socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(std::atoi(where)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(c.socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const int one = 1;
    ::setsockopt(c.socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return true;
  }
  CloseHandleOf(c.socket);
  return false;
}
}  // namespace

EXPORT int SteamInternal_SteamAPI_Init(const char* versions, char* errorText) {
  const OneCaller oneCaller;
  Client& c = Me();
  auto fail = [&](const char* text, int result = kInitFailedGeneric) {
    std::snprintf(errorText, 1024, "%s", text);
    return result;
  };
  // The runtime checks every interface version the caller will use against what the client
  // serves; an unknown one (or no list at all) is a version mismatch.
  if (!versions || !*versions) return fail("no interface versions given", kInitVersionMismatch);
  int entries = 0;
  for (const char* v = versions; *v; v += std::strlen(v) + 1) {
    if (++entries > 64) return fail("the interface version list has no end", kInitVersionMismatch);
    if (!KnownInterfaceVersion(v))
      return fail(("No client interface: " + std::string(v)).c_str(), kInitVersionMismatch);
  }
  const char* port = std::getenv("QM_STEAM_HUB");
  const char* id = std::getenv("QM_STEAM_ID");
  if (!port || !id) return fail("the stand-in Steam client is not configured (QM_STEAM_HUB, QM_STEAM_ID)");
  c.id = std::strtoull(id, nullptr, 10);
  c.name = std::getenv("QM_STEAM_NAME") ? std::getenv("QM_STEAM_NAME") : "Player";
#if defined(_WIN32)
  WSADATA wsa;
  WSAStartup(0x0202, &wsa);
#endif
  if (!ConnectToHub(c, port)) return fail("Steam client is not running (no stand-in hub answers)");
  const std::vector<uint8_t> hello = MakeFrame(kHello, &c.id, 8, c.name.data(), c.name.size());
  uint32_t length = 0;
  uint8_t kind = 0;
  if (!WriteAll(c.socket, hello.data(), hello.size()) || !ReadAll(c.socket, &length, 4) || length == 0 ||
      !ReadAll(c.socket, &kind, 1))
    return fail("the stand-in hub closed the connection");
  std::string text(length - 1, '\0');
  if (length > 1) ReadAll(c.socket, text.data(), text.size());
  if (kind != kWelcome) return fail(("the stand-in hub refused: " + text).c_str());
  c.connected = true;
  c.initialised = true;
  std::thread(Receive).detach();
  std::thread(Send).detach();
  return 0;
}

EXPORT int32_t SteamAPI_GetHSteamUser() {
  const OneCaller oneCaller;
  return 1;
}
EXPORT int32_t SteamAPI_GetHSteamPipe() {
  const OneCaller oneCaller;
  return 1;
}
EXPORT void SteamAPI_ManualDispatch_Init() {
  const OneCaller oneCaller;
  Me().manualDispatch = true;
}
// As in the runtime, what arrived is handed out only after a RunFrame: a program that never calls
// it never sees a callback.
EXPORT void SteamAPI_ManualDispatch_RunFrame(int32_t) {
  const OneCaller oneCaller;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  for (Callback& callback : c.arrived) c.callbacks.push_back(std::move(callback));
  c.arrived.clear();
}

// Without ManualDispatch_Init the runtime dispatches callbacks itself, to registered objects; the
// manual calls hand out nothing.
EXPORT bool SteamAPI_ManualDispatch_GetNextCallback(int32_t, CallbackMsg* msg) {
  const OneCaller oneCaller;
  Client& c = Me();
  if (!c.manualDispatch) return false;
  std::lock_guard guard(c.lock);
  if (c.callbacks.empty()) return false;
  c.current = std::move(c.callbacks.front().data);
  msg->user = 1;
  msg->callback = c.callbacks.front().id;
  msg->param = c.current.data();
  msg->paramSize = int32_t(c.current.size());
  c.callbacks.pop_front();
  return true;
}

EXPORT void SteamAPI_ManualDispatch_FreeLastCallback(int32_t) {
  const OneCaller oneCaller;
  std::lock_guard guard(Me().lock);
  Me().current.clear();
}

EXPORT void* SteamAPI_SteamUser_v023() {
  const OneCaller oneCaller;
  return Interface(0);
}
EXPORT uint64_t SteamAPI_ISteamUser_GetSteamID(void*) {
  const OneCaller oneCaller;
  return Me().id;
}
EXPORT void* SteamAPI_SteamFriends_v018() {
  const OneCaller oneCaller;
  return Interface(1);
}
EXPORT const char* SteamAPI_ISteamFriends_GetPersonaName(void*) {
  const OneCaller oneCaller;
  return Me().name.c_str();
}
EXPORT void* SteamAPI_SteamNetworkingUtils_SteamAPI_v004() {
  const OneCaller oneCaller;
  return Interface(2);
}
EXPORT bool SteamAPI_ISteamNetworkingUtils_CheckPingDataUpToDate(void*, float) {
  const OneCaller oneCaller;
  return true;
}
// The global send rate and Nagle time are kept and clamped as the runtime clamps them; other
// values and scopes are accepted and change nothing here.
EXPORT bool SteamAPI_ISteamNetworkingUtils_SetConfigValue(void*, int value, int scope, intptr_t, int type,
                                                          const void* data) {
  const OneCaller oneCaller;
  if (value != kConfigSendRateMax && value != kConfigNagleTime) return true;
  if (type != kTypeInt32) return false;
  if (scope != kScopeGlobal) return true;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  if (value == kConfigSendRateMax) {
    const int32_t rate = data ? *static_cast<const int32_t*>(data) : kDefaultSendRate;
    c.sendRate = std::clamp(rate, kMinSendRate, kMaxSendRate);
  } else {
    const int32_t us = data ? *static_cast<const int32_t*>(data) : kDefaultNagleUs;
    c.nagleUs = std::clamp(us, 0, kMaxNagleUs);
  }
  return true;
}
EXPORT void* SteamAPI_SteamNetworkingMessages_SteamAPI_v002() {
  const OneCaller oneCaller;
  return Interface(3);
}

EXPORT int SteamAPI_ISteamNetworkingMessages_SendMessageToUser(void*, const Identity* identity, const void* data,
                                                               uint32_t size, int flags, int channel) {
  const OneCaller oneCaller;
  if (!identity || identity->type != 16 || size > kMaxMessage) return kResultInvalidParam;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  if (!c.connected) return kResultNoConnection;
  for (uint64_t failed : c.failedPeers)
    if (failed == identity->steamId) return kResultNoConnection;
  if (c.outboxBytes + size > kMaxQueued) return kResultLimitExceeded;
  uint8_t head[12];
  std::memcpy(head, &identity->steamId, 8);
  std::memcpy(head + 8, &channel, 4);
  QueueMessage(c, identity->steamId, MakeFrame(kSend, head, 12, data, size), size, flags);
  return kResultOk;
}

EXPORT int SteamAPI_ISteamNetworkingMessages_FlushMessagesToUser(void*, const Identity* identity) {
  const OneCaller oneCaller;
  if (!identity || identity->type != 16) return kResultInvalidParam;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  if (!c.connected) return kResultNoConnection;
  Release(c, identity->steamId);
  return kResultOk;
}

// Test equipment only, never called by tw_net: the messages waiting for `peer` (Nagle's delay),
// and the bytes queued to send.
EXPORT int QmStandIn_WaitingMessages(uint64_t peer) {
  Client& c = Me();
  std::lock_guard guard(c.lock);
  const auto found = c.waiting.find(peer);
  return found == c.waiting.end() ? 0 : int(found->second.frames.size());
}
EXPORT int64_t QmStandIn_QueuedBytes() {
  Client& c = Me();
  std::lock_guard guard(c.lock);
  return int64_t(c.outboxBytes);
}

EXPORT int SteamAPI_ISteamNetworkingMessages_ReceiveMessagesOnChannel(void*, int channel, Message** out, int max) {
  const OneCaller oneCaller;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  auto& queue = c.inbox[channel];
  int n = 0;
  while (n < max && !queue.empty()) {
    out[n++] = queue.front();
    queue.pop_front();
  }
  return n;
}

EXPORT bool SteamAPI_ISteamNetworkingMessages_AcceptSessionWithUser(void*, const Identity* identity) {
  const OneCaller oneCaller;
  if (!identity || identity->type != 16) return false;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  Queue(MakeFrame(kAccept, &identity->steamId, 8));
  return true;
}

EXPORT void SteamAPI_SteamNetworkingMessage_t_Release(Message* message) {
  const OneCaller oneCaller;
  if (message && message->release) message->release(message);
}

// --- Call results ----------------------------------------------------------------------------

EXPORT bool SteamAPI_ManualDispatch_GetAPICallResult(int32_t, uint64_t call, void* out, int size, int expected,
                                                     bool* failed) {
  const OneCaller oneCaller;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  const auto found = c.callResults.find(call);
  if (found == c.callResults.end()) return false;
  const bool ok = !found->second.ioFailure && found->second.id == expected && int(found->second.data.size()) <= size;
  if (ok) std::memcpy(out, found->second.data.data(), found->second.data.size());
  if (failed) *failed = !ok;
  c.callResults.erase(found);
  return true;
}

// --- Matchmaking ------------------------------------------------------------------------------

namespace {
// A new call handle, waiting for the result with callback id `resultId`.
uint64_t NewCall(Client& c, int resultId) {
  const uint64_t call = c.nextCall++;
  c.pendingCalls[call] = resultId;
  return call;
}
}  // namespace

namespace {
const char* Keep(Client& c, std::string text) {
  c.textResult = std::move(text);
  return c.textResult.c_str();
}
}  // namespace

// Starts an asynchronous call: the frame carries the new call handle followed by `args`.
// 0, as in Steam, when the call cannot be made.
uint64_t StartCall(Frame kind, int resultId, const void* args, size_t size) {
  Client& c = Me();
  std::lock_guard guard(c.lock);
  if (!c.connected) return 0;
  const uint64_t call = NewCall(c, resultId);
  Queue(MakeFrame(kind, &call, 8, args, size));
  return call;
}

EXPORT void* SteamAPI_SteamMatchmaking_v009() {
  const OneCaller oneCaller;
  return Interface(4);
}

EXPORT uint64_t SteamAPI_ISteamMatchmaking_CreateLobby(void*, int type, int maxMembers) {
  const OneCaller oneCaller;
  const int32_t args[2] = {type, maxMembers};
  return StartCall(kCreate, 513, args, sizeof args);
}

EXPORT void SteamAPI_ISteamMatchmaking_AddRequestLobbyListStringFilter(void*, const char* key, const char* value, int) {
  const OneCaller oneCaller;
  std::lock_guard guard(Me().lock);
  Me().filters.emplace_back(key ? key : "", value ? value : "");
}
EXPORT void SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter(void*, int) { const OneCaller oneCaller; }
EXPORT void SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter(void*, int count) {
  const OneCaller oneCaller;
  std::lock_guard guard(Me().lock);
  Me().resultCount = count;
}

EXPORT uint64_t SteamAPI_ISteamMatchmaking_RequestLobbyList(void*) {
  const OneCaller oneCaller;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  if (!c.connected) return 0;
  const uint64_t call = NewCall(c, 510);
  std::vector<uint8_t> payload(12);
  std::memcpy(payload.data(), &call, 8);
  std::memcpy(payload.data() + 8, &c.resultCount, 4);
  for (const auto& [key, value] : c.filters) {
    for (const auto& t : {Text16(key), Text16(value)}) payload.insert(payload.end(), t.begin(), t.end());
  }
  c.filters.clear();  // filters apply to one request, as in Steam
  c.resultCount = 0;
  Queue(MakeFrame(kList, payload.data(), payload.size()));
  return call;
}

EXPORT uint64_t SteamAPI_ISteamMatchmaking_GetLobbyByIndex(void*, int index) {
  const OneCaller oneCaller;
  std::lock_guard guard(Me().lock);
  return index >= 0 && size_t(index) < Me().listed.size() ? Me().listed[size_t(index)] : 0;
}

EXPORT uint64_t SteamAPI_ISteamMatchmaking_JoinLobby(void*, uint64_t lobby) {
  const OneCaller oneCaller;
  return StartCall(kJoin, 504, &lobby, sizeof lobby);
}

EXPORT void SteamAPI_ISteamMatchmaking_LeaveLobby(void*, uint64_t lobby) {
  const OneCaller oneCaller;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  Queue(MakeFrame(kLeave, &lobby, 8));
  c.lobbies.erase(lobby);
}

namespace {
void SendKeyValue(Frame kind, uint64_t lobby, const char* key, const char* value) {
  std::vector<uint8_t> payload(8);
  std::memcpy(payload.data(), &lobby, 8);
  for (const auto& t : {Text16(key ? key : ""), Text16(value ? value : "")})
    payload.insert(payload.end(), t.begin(), t.end());
  Queue(MakeFrame(kind, payload.data(), payload.size()));
}
}  // namespace

EXPORT bool SteamAPI_ISteamMatchmaking_SetLobbyData(void*, uint64_t lobby, const char* key, const char* value) {
  const OneCaller oneCaller;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  const auto found = c.lobbies.find(lobby);
  if (found == c.lobbies.end() || found->second.owner != c.id) return false;  // only the owner writes
  if (!key || std::strlen(key) > kMaxLobbyKey || (value && std::strlen(value) > kMaxLobbyValue)) return false;
  found->second.data[key ? key : ""] = value ? value : "";
  SendKeyValue(kSetData, lobby, key, value);
  return true;
}

EXPORT const char* SteamAPI_ISteamMatchmaking_GetLobbyData(void*, uint64_t lobby, const char* key) {
  const OneCaller oneCaller;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  const auto found = c.lobbies.find(lobby);
  if (found == c.lobbies.end()) return "";
  const auto value = found->second.data.find(key ? key : "");
  return value == found->second.data.end() ? "" : Keep(c, value->second);
}

EXPORT void SteamAPI_ISteamMatchmaking_SetLobbyMemberData(void*, uint64_t lobby, const char* key, const char* value) {
  const OneCaller oneCaller;
  if (!key || std::strlen(key) > kMaxLobbyKey || (value && std::strlen(value) > kMaxLobbyValue)) return;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  SendKeyValue(kSetMemberData, lobby, key, value);
}

EXPORT const char* SteamAPI_ISteamMatchmaking_GetLobbyMemberData(void*, uint64_t lobby, uint64_t member,
                                                                 const char* key) {
  const OneCaller oneCaller;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  const auto found = c.lobbies.find(lobby);
  if (found == c.lobbies.end()) return "";
  const auto value = found->second.memberData.find({member, key ? key : ""});
  return value == found->second.memberData.end() ? "" : Keep(c, value->second);
}

EXPORT uint64_t SteamAPI_ISteamMatchmaking_GetLobbyOwner(void*, uint64_t lobby) {
  const OneCaller oneCaller;
  std::lock_guard guard(Me().lock);
  const auto found = Me().lobbies.find(lobby);
  return found == Me().lobbies.end() ? 0 : found->second.owner;
}

EXPORT int SteamAPI_ISteamMatchmaking_GetNumLobbyMembers(void*, uint64_t lobby) {
  const OneCaller oneCaller;
  std::lock_guard guard(Me().lock);
  const auto found = Me().lobbies.find(lobby);
  return found == Me().lobbies.end() ? 0 : int(found->second.members.size());
}

EXPORT uint64_t SteamAPI_ISteamMatchmaking_GetLobbyMemberByIndex(void*, uint64_t lobby, int index) {
  const OneCaller oneCaller;
  std::lock_guard guard(Me().lock);
  const auto found = Me().lobbies.find(lobby);
  if (found == Me().lobbies.end() || index < 0 || size_t(index) >= found->second.members.size()) return 0;
  return found->second.members[size_t(index)];
}

EXPORT bool SteamAPI_ISteamMatchmaking_InviteUserToLobby(void*, uint64_t lobby, uint64_t invitee) {
  const OneCaller oneCaller;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  uint8_t head[16];
  std::memcpy(head, &lobby, 8);
  std::memcpy(head + 8, &invitee, 8);
  Queue(MakeFrame(kInvite, head, 16));
  return true;
}

// --- Friends and utilities ----------------------------------------------------------------------

EXPORT int SteamAPI_ISteamFriends_GetFriendCount(void*, int) {
  const OneCaller oneCaller;
  std::lock_guard guard(Me().lock);
  return int(Me().friends.size());
}

EXPORT uint64_t SteamAPI_ISteamFriends_GetFriendByIndex(void*, int index, int) {
  const OneCaller oneCaller;
  std::lock_guard guard(Me().lock);
  return index >= 0 && size_t(index) < Me().friends.size() ? Me().friends[size_t(index)].id : 0;
}

EXPORT const char* SteamAPI_ISteamFriends_GetFriendPersonaName(void*, uint64_t id) {
  const OneCaller oneCaller;
  Client& c = Me();
  std::lock_guard guard(c.lock);
  for (const Friend& f : c.friends)
    if (f.id == id) return Keep(c, f.name);
  // Steam also knows the names of the users this one shares a lobby with.
  if (const auto known = c.names.find(id); known != c.names.end()) return Keep(c, known->second);
  return "";
}

EXPORT int SteamAPI_ISteamFriends_GetFriendPersonaState(void*, uint64_t id) {
  const OneCaller oneCaller;
  std::lock_guard guard(Me().lock);
  for (const Friend& f : Me().friends)
    if (f.id == id) return f.state;
  return 0;
}

EXPORT bool SteamAPI_ISteamFriends_GetFriendGamePlayed(void*, uint64_t id, FriendGameInfo* info) {
  const OneCaller oneCaller;
  std::lock_guard guard(Me().lock);
  for (const Friend& f : Me().friends)
    if (f.id == id && f.state != 0) {  // every stand-in user plays the test application
      if (info) *info = FriendGameInfo{480, 0, 0, 0, 0};
      return true;
    }
  return false;
}

EXPORT void* SteamAPI_SteamUtils_v011() {
  const OneCaller oneCaller;
  return Interface(5);
}
EXPORT uint32_t SteamAPI_ISteamUtils_GetAppID(void*) {
  const OneCaller oneCaller;
  return 480;
}
