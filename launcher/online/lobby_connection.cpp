// The launcher's end of the lobby service: starting tw_net --control, the non-blocking control
// connection cut into lines, the service's loss turned into a readable message, and the match key.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "core/paths.h"
#include "online/online_session.h"
#include "platform/fs.h"

namespace qm {

namespace {

constexpr size_t kReceiveChunk = 4096;
// What one poll reads at most: a service that never stops sending cannot hold the frame.
constexpr size_t kReceivePerPoll = 256 * 1024;
// A line longer than this is no event of the service's: the connection counts as broken.
constexpr size_t kMaxLine = 1024 * 1024;
// How long the service may take to call back and sign in.
constexpr auto kSignInLimit = std::chrono::seconds(30);
// How long a session may outlive its match's game: the relay ends with the game's connection, and
// its end reaches the connection within moments.
constexpr auto kMatchEndGrace = std::chrono::seconds(1);
// How long the end of a service whose connection closed may take to show.
constexpr auto kServiceExitWait = std::chrono::milliseconds(250);
constexpr const char* kNotAvailable = "Steam is not available (is the Steam client running?). Details: logs/tw_net.log";
constexpr uint64_t kHashStart = 1469598103934665603ull, kFnvPrime = 1099511628211ull;

void HandleCompleteLines(OnlineSession& session) {
  size_t start = 0;
  for (size_t end; (end = session.receiveBuffer.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = session.receiveBuffer.substr(start, end - start);
    HandleLobbyEvent(session, line);
    if (session.controlSocket == kNoSocket) return;  // the line ended the session (buffer already gone)
  }
  session.receiveBuffer.erase(0, start);
}

// The exit code of a service whose connection closed: it is ending, so its end shows within a
// moment. False when it does not.
bool ServiceExitCode(OnlineSession& session, int& exitCode) {
  const auto deadline = std::chrono::steady_clock::now() + kServiceExitWait;
  while (session.serviceProcess.id != 0) {
    if (ProcessEnded(session.serviceProcess, exitCode)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Step 4 of a poll: the service is gone. An error it reported before it ended while signing in
// ("ERROR Steam not available") is kept, with a hint at the usual cause. After a match started,
// the window says how it ended: why it could not start when the service said so, a normal end
// (the service ended cleanly) in the normal colour, the loss otherwise. A GO not yet taken is
// dropped: its relay is gone.
void ServiceGone(OnlineSession& session) {
  const bool matchStarted = session.matchStarted, goWaiting = !session.goRole.empty();
  const bool signedIn = session.state != Starting;
  const bool gameEnded = session.matchGameEndedAt != std::chrono::steady_clock::time_point{};
  const int32_t gameExit = session.matchGameExitCode;
  const std::string kept = session.messageIsError ? session.message : "";
  int serviceExit = -1;
  const bool serviceEnded = matchStarted && ServiceExitCode(session, serviceExit);
  ResetLobbyService(session);
  session.goRole.clear();
  session.messageIsError = true;
  if (!matchStarted)
    session.message = !kept.empty() && !signedIn ? kept + " (is the Steam client running?)" : kMatchLost;
  else if (!kept.empty())
    session.message = kept;
  else if (gameEnded && gameExit != 0)
    session.message = kMatchGameStopped;
  else if (serviceEnded && serviceExit == 0 && !goWaiting)
    session.message = kMatchOver, session.messageIsError = false;
  else
    session.message = kMatchLost;
}

// The match's game ended a moment ago and the session, all it sent read, is still up: the game
// never reached the relay. The session ends; its service, seeing the connection close, ends too.
void EndSessionAfterItsMatch(OnlineSession& session, std::chrono::steady_clock::time_point now) {
  if (session.matchGameEndedAt == std::chrono::steady_clock::time_point{} ||
      now - session.matchGameEndedAt < kMatchEndGrace)
    return;
  std::string text = session.matchGameExitCode != 0 ? kMatchGameStopped : kMatchGameNeverJoined;
  if (session.messageIsError && !session.message.empty()) text = session.message;  // the service said why
  FailLobbyService(session, std::move(text));
}

}  // namespace

void StartLobbyService(OnlineSession& session, const std::filesystem::path& executable,
                       const std::filesystem::path& logPath) {
  ResetLobbyService(session);
  if (!ListenOnLoopback(session.listenSocket, session.listenPort)) {
    FailLobbyService(session, "Could not open a local port for Steam.");
    return;
  }
  const std::string name = PathUtf8(executable.filename());
  if (!PathExists(executable)) {
    ResetLobbyService(session);
    session.message = name + " is not built (cmake --build <build dir> --target tw_net).";
    session.messageIsError = true;
    return;
  }
  std::string ignored;
  CreateFolders(logPath.parent_path(), ignored);
  ProcessSpec spec;
  spec.program = executable;
  spec.arguments = {"--control", std::to_string(session.listenPort)};
  spec.workingFolder = executable.parent_path();
  spec.logFile = logPath;
  int errorCode = 0;
  if (!StartProcess(spec, session.serviceProcess, errorCode)) {
    FailLobbyService(session, "Could not start " + name + ".");
    return;
  }
  session.state = Starting;
  session.startingDeadline = std::chrono::steady_clock::now() + kSignInLimit;
  session.message = "Starting Steam...";
  session.messageIsError = false;
}

void PollLobbyService(OnlineSession& session) {
  if (session.state == Disconnected) return;
  const auto now = std::chrono::steady_clock::now();
  // A service that never calls back, or never signs in, is given up; it ends once it sees the
  // connection closed (or finds nobody listening).
  if (session.state == Starting && now >= session.startingDeadline) {
    FailLobbyService(session, kNotAvailable);
    return;
  }

  if (session.controlSocket == kNoSocket) {
    if (session.listenSocket == kNoSocket) return;  // nothing to wait on
    switch (AcceptConnection(session.listenSocket, session.controlSocket)) {
      case AcceptResult::Accepted:
        break;
      case AcceptResult::NothingWaiting: {
        int exitCode = 0;
        if (session.serviceProcess.id == 0 || !ProcessEnded(session.serviceProcess, exitCode)) return;
        FailLobbyService(session, kNotAvailable);
        return;
      }
      case AcceptResult::Failed:
        FailLobbyService(session, "Could not open a local port for Steam.");
        return;
    }
  }
  char chunk[kReceiveChunk];
  size_t taken = 0;
  for (;;) {
    const int got = ReceiveSome(session.controlSocket, chunk, sizeof chunk);
    if (got > 0) {
      session.receiveBuffer.append(chunk, size_t(got));
      taken += size_t(got);
      if (taken < kReceivePerPoll) continue;
    }
    // Every complete line is handled, also those that came just before the connection closed, so
    // an error the service sent as it ended reaches the user.
    HandleCompleteLines(session);
    if (session.controlSocket == kNoSocket) return;
    if ((got > 0 || got == kWouldBlock) && !session.sendFailed) {
      if (session.receiveBuffer.size() > kMaxLine) break;
      EndSessionAfterItsMatch(session, now);
      return;  // more next frame
    }
    break;  // closed, or failed
  }
  ServiceGone(session);
}

void SendLobbyCommand(OnlineSession& session, std::string_view line) {
  if (session.controlSocket == kNoSocket) return;
  std::string text(line);
  text += '\n';
  // A line that could not go out whole would leave half a command for the next one to be glued to:
  // the connection counts as lost once the lines that came before it are handled.
  if (session.sendFailed || !SendAll(session.controlSocket, text)) session.sendFailed = true;
}

void ResetLobbyService(OnlineSession& session) {
  CloseSocket(session.controlSocket);
  CloseSocket(session.listenSocket);
  ReleaseProcess(session.serviceProcess);
  session.state = Disconnected;
  session.receiveBuffer.clear();  // a partial line must not prefix the next connection's first
  session.sendFailed = false;
  session.rooms.clear();
  session.members.clear();
  session.friends.clear();
  session.peerName.clear();
  session.message.clear();
  session.roomCode.clear();
  session.isPrivate = false;
  session.watching = false;
  session.searching = false;
  session.friendsLoading = false;
  session.roomRequestPending = false;
  session.lobbyId.clear();
  session.matchStarted = false;
  session.matchGameEndedAt = {};
}

void FailLobbyService(OnlineSession& session, std::string text) {
  ResetLobbyService(session);
  session.message = std::move(text);
  session.messageIsError = true;
}

std::string MatchKey(std::string_view gameId, const std::filesystem::path& executable) {
  std::string version;
  if (ReadFirstLine(executable.parent_path() / "quillmarch_version.txt", version)) {
    while (!version.empty() && std::string_view(" \t\n\v\f\r").find(version.back()) != std::string_view::npos)
      version.pop_back();
    // The key is one word on the wire: blanks and control characters inside become "_", as the
    // service makes a key it is given.
    for (char& c : version)
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) c = '_';
  }
  char key[80];
  if (!version.empty())
    std::snprintf(key, sizeof key, "%.*s:v%s%s", int(gameId.size()), gameId.data(), version.c_str(), "");
  else
    std::snprintf(key, sizeof key, "%.*s:%016llx", int(gameId.size()), gameId.data(),
                  static_cast<unsigned long long>(HashFile(executable)));
  return key;
}

uint64_t HashFile(const std::filesystem::path& path) {
  uint64_t value = kHashStart;
  std::ifstream file(path, std::ios::binary);
  if (!file) return value;
  std::vector<char> block(1 << 20);
  while (file) {
    file.read(block.data(), std::streamsize(block.size()));
    const std::streamsize got = file.gcount();
    for (std::streamsize i = 0; i < got; ++i) {
      value ^= static_cast<unsigned char>(block[size_t(i)]);
      value *= kFnvPrime;
    }
    if (got <= 0) break;
  }
  return value;
}

}  // namespace qm
