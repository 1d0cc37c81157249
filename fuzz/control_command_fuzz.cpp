// tw_net's lobby service given any command lines from its launcher, against the stand-in Steam
// runtime and hub (fuzz/with_hub.py provides them), with Steam's callbacks arriving meanwhile on
// their own thread: nothing crashes, every event line it sends the launcher is one of the
// protocol's, and once the service has left its room the hub holds as many rooms as before the
// input. Each input starts outside any room, as a new connection does.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "bridge/steam_api.h"
#include "bridge/steam_transport.h"
#include "bridge/threads.h"
#include "lobby/service.h"

namespace {

// tw_net logs each event line it sends as "[tw_net] -> LINE" on standard error. Its standard
// error goes to a file of ours, read back after each input (and emptied when it grows); our own
// reports go to the real one. So do the stand-in runtime's messages: one it prints just before it
// aborts is in that file, which goes with the process.
FILE* realStderr = nullptr;
FILE* logWriter = nullptr;
int logReader = -1;
std::string logPending;  // read, not yet a whole line

int hubControl = -1;  // the hub's control connection (none: the room count is not checked)
int hubRooms = -1;    // the rooms on the hub outside any input: only this user makes rooms

#define CHECK(condition, text)                                                                      \
  do {                                                                                              \
    if (!(condition)) {                                                                             \
      std::fprintf(realStderr, "%s:%d: property broken: %s (%s)\n", __FILE__, __LINE__, #condition, \
                   std::string(text).c_str());                                                      \
      std::abort();                                                                                 \
    }                                                                                               \
  } while (0)

// The words an event line may begin with, and the only texts an ERROR line carries.
bool InVocabulary(std::string_view line) {
  static constexpr std::string_view kWords[] = {"ME",      "LOBBY",        "LIST_END",    "HOSTED",        "ROOM",
                                                "MEMBER",  "ROOM_END",     "JOINED",      "JOIN_FAILED",   "INVITE",
                                                "KICKED",  "FRIEND",       "FRIENDS_END", "PEER",          "PEER_LEFT",
                                                "WATCHER", "WATCHER_LEFT", "GO",          "CODE_NOT_FOUND"};
  static constexpr std::string_view kErrors[] = {"ERROR Steam did not send the invite.",
                                                 "ERROR That room is for a different game or Quillmarch version.",
                                                 "ERROR lobby not created", "ERROR nobody joined yet"};
  for (std::string_view error : kErrors)
    if (line == error) return true;
  const std::string_view word = line.substr(0, line.find(' '));
  for (std::string_view known : kWords)
    if (word == known) return true;
  return false;
}

// Checks every event line tw_net has logged since the last call.
void CheckEventLines() {
  char block[4096];
  for (ssize_t got; (got = ::read(logReader, block, sizeof block)) > 0;) logPending.append(block, size_t(got));
  for (size_t end; (end = logPending.find('\n')) != std::string::npos; logPending.erase(0, end + 1)) {
    const std::string_view line(logPending.data(), end);
    constexpr std::string_view kEvent = "[tw_net] -> ";
    if (line.substr(0, kEvent.size()) == kEvent) CHECK(InVocabulary(line.substr(kEvent.size())), line);
  }
  // Emptied past a megabyte (the writer appends, so it starts again at the beginning). A line
  // written between the read and this is lost to the check, never misread.
  if (::lseek(logReader, 0, SEEK_CUR) > (1 << 20) && ::ftruncate(::fileno(logWriter), 0) == 0) {
    ::lseek(logReader, 0, SEEK_SET);
    logPending.clear();
  }
}

int HubRooms() {
  const char ask[] = "lobbies\n";
  if (::send(hubControl, ask, sizeof ask - 1, MSG_NOSIGNAL) != ssize_t(sizeof ask - 1)) return -1;
  std::string answer;
  char c = 0;
  while (::recv(hubControl, &c, 1, 0) == 1 && c != '\n') answer += c;
  return std::atoi(answer.c_str());
}

int ConnectToHubControl() {
  const char* port = std::getenv("QM_STEAM_HUB_CONTROL");
  if (!port) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(std::atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char path[] = "/tmp/qm_fuzz_control_log_XXXXXX";
  const int fd = ::mkostemp(path, O_APPEND);
  logWriter = fd < 0 ? nullptr : ::fdopen(fd, "a");
  logReader = ::open(path, O_RDONLY);
  if (!logWriter || logReader < 0) std::abort();
  ::unlink(path);  // gone with the process
  realStderr = stderr;
  stderr = logWriter;
  hubControl = ConnectToHubControl();
  if (hubControl >= 0) hubRooms = HubRooms();
  // A user of its own per process: libFuzzer's merge runs inner processes beside the outer one, and
  // the hub, as Steam, takes one sign-in per user.
  if (const char* id = std::getenv("QM_STEAM_ID"))
    ::setenv("QM_STEAM_ID", std::to_string(std::strtoull(id, nullptr, 10) + uint64_t(::getpid())).c_str(), 1);
  if (!tw::InitSteam()) {
    std::fprintf(realStderr, "no stand-in Steam: run this under fuzz/with_hub.py\n");
    std::abort();
  }
  {
    std::lock_guard lock(tw::SteamLock());
    tw::SteamApi& api = tw::Steam();
    tw::Service().self = api.UserGetSteamId(api.user);
    tw::RegisterLobbies();
  }
  if (!tw::StartThread(tw::SteamPump)) std::abort();
  // libFuzzer ends with exit(): end at once, as tw_net does, so the pump thread never meets the
  // destroyed statics it uses.
  std::atexit([] { std::_Exit(0); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    {
      std::lock_guard lock(tw::SteamLock());
      tw::RunControlCommand(rest.substr(0, end));
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a chance for answers to arrive
  {                                                           // as LEAVE does: a room still being made is given up too
    std::lock_guard lock(tw::SteamLock());
    tw::LeaveCurrentRoom();
  }
  // A room still being made when the service left is left as soon as Steam has made it.
  if (hubRooms >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int rooms = HubRooms();
    while (rooms != hubRooms && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      rooms = HubRooms();
    }
    CHECK(rooms == hubRooms, std::to_string(rooms) + " rooms, " + std::to_string(hubRooms) + " outside any input");
  }
  CheckEventLines();
  return 0;
}
