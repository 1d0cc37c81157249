// tw_net's lobby service given any command lines from its launcher, against the stand-in Steam
// runtime and hub (fuzz/with_hub.py provides them), with Steam's callbacks arriving meanwhile on
// their own thread: nothing crashes, every event line it sends the launcher is one of the
// protocol's, and once the service has left its room the hub holds as many rooms as before the
// input. Each input starts outside any room, as a new connection does.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "bridge/steam_api.h"
#include "bridge/steam_transport.h"
#include "bridge/threads.h"
#include "lobby/service.h"
#include "platform/env.h"
#include "platform/test_os.h"

namespace {

// tw_net logs each event line it sends as "[tw_net] -> LINE" on standard error. Its standard
// error goes to a file of ours, read back after each input (and emptied when it grows); our own
// reports go to the real one. The file has no name once both ends are open, so it goes with the
// process (and with it a message the stand-in runtime prints just before an abort).
FILE* realStderr = nullptr;
FILE* logWriter = nullptr;
FILE* logReader = nullptr;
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
  for (size_t got; (got = std::fread(block, 1, sizeof block, logReader)) > 0;) logPending.append(block, got);
  std::clearerr(logReader);  // at its end for now; the writer goes on
  for (size_t end; (end = logPending.find('\n')) != std::string::npos; logPending.erase(0, end + 1)) {
    const std::string_view line(logPending.data(), end);
    constexpr std::string_view kEvent = "[tw_net] -> ";
    if (line.substr(0, kEvent.size()) == kEvent) CHECK(InVocabulary(line.substr(kEvent.size())), line);
  }
  // Emptied past a megabyte (the writer appends, so it starts again at the beginning). A line
  // written between the read and this is lost to the check, never misread.
  if (std::ftell(logReader) > (1 << 20) && qm::test::TruncateFile(logWriter)) {
    std::fseek(logReader, 0, SEEK_SET);
    logPending.clear();
  }
}

int HubRooms() {
  if (!qm::test::SendText(hubControl, "lobbies\n")) return -1;
  return std::atoi(qm::test::ReceiveLine(hubControl, 10).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::random_device random;
  const std::filesystem::path logPath =
      std::filesystem::temp_directory_path() / ("qm_fuzz_control_log_" + std::to_string(random()));
  logWriter = std::fopen(logPath.c_str(), "a");
  logReader = std::fopen(logPath.c_str(), "r");
  std::error_code ec;
  std::filesystem::remove(logPath, ec);
  if (!logWriter || !logReader) std::abort();
  realStderr = stderr;
  stderr = logWriter;
  if (const char* port = std::getenv("QM_STEAM_HUB_CONTROL")) hubControl = qm::test::ConnectToLoopback(std::atoi(port));
  if (hubControl >= 0) hubRooms = HubRooms();
  // A user of its own per process: libFuzzer's merge runs inner processes beside the outer one, and
  // the hub, as Steam, takes one sign-in per user.
  if (const char* id = std::getenv("QM_STEAM_ID"))
    tw::SetProcessEnv("QM_STEAM_ID", std::to_string(std::strtoull(id, nullptr, 10) + 1 + random() % 1000000).c_str());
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
