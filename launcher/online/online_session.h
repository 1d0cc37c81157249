// The launcher's one online session: the lobby service (tw_net --control) it started, the control
// connection to it, and what the service's event lines have told it (sign-in, rooms, members,
// friends, a match to start). UI thread only. The online window draws from it and acts on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/socket.h"

namespace qm {

enum OnlineState : int32_t { Disconnected = 0, Starting = 1, SignedIn = 2, Hosting = 3, InRoom = 4 };

struct RoomEntry {
  std::string lobbyId, name;
  int32_t players = 0;
  bool started = false;
};
struct MemberEntry {
  std::string steamId, name;
  int32_t slot = 0;
};
struct FriendEntry {
  std::string steamId, name;
  bool inApp = false;
};

struct OnlineSession {
  int32_t state = Disconnected;
  SocketHandle listenSocket = kNoSocket;
  SocketHandle controlSocket = kNoSocket;
  ProcessHandle serviceProcess;  // id 0: none
  uint16_t listenPort = 0;       // the port the service was told to call back on
  std::string receiveBuffer;     // received bytes not yet cut into lines
  bool sendFailed = false;       // a command did not go out whole: nothing more is sent, and the
                                 // next poll, having handled what came, ends the connection
  std::string personaName;
  std::string message;  // the online window's status line; empty: none
  std::string peerName;
  bool messageIsError = false;
  bool searching = false;
  bool watching = false;
  std::vector<RoomEntry> rooms;
  std::vector<MemberEntry> members, pendingMembers;
  bool isPrivate = false;
  std::string roomCode;
  std::string lobbyId;  // the room hosted or entered (HOSTED, JOINED); empty: none
  std::vector<FriendEntry> friends, pendingFriends;
  bool friendsLoading = false;
  std::string goRole;         // a GO not acted on yet
  int32_t goPlayers = 0;      // its player count
  bool matchStarted = false;  // a GO came on this connection: its end is the match's
  // The game a GO started, and its end: the session ends with the match's game, and what the
  // window then says depends on how the game and the service ended.
  bool matchGameRunning = false;
  std::chrono::steady_clock::time_point matchGameEndedAt{};  // {}: not ended (or no match game)
  int32_t matchGameExitCode = 0;
  // A service that has not signed in by then counts as unavailable.
  std::chrono::steady_clock::time_point startingDeadline{};
  std::string matchKey;
  // A HOST, JOIN, WATCH, code search or invitation was sent and its answer has not come: no other
  // room request goes out meanwhile, so one click cannot put the user into two rooms. An answer
  // that never comes stops counting at the deadline.
  bool roomRequestPending = false;
  std::chrono::steady_clock::time_point roomRequestDeadline{};
};

// --- The lobby service connection ----------------------------------------------------------------

// Listens on a local port and starts the service with --control and that port, its output in
// `logPath` (replaced). The outcome is in the session's state and message.
void StartLobbyService(OnlineSession& session, const std::filesystem::path& executable,
                       const std::filesystem::path& logPath);

// Accepts the service's call, reads what it sent and hands each complete line to HandleLobbyEvent;
// notices a service that is gone. Never blocks. Called on every pass of the frame loop.
void PollLobbyService(OnlineSession& session);

// Sends one command line (a line feed is added); nothing without a control connection.
void SendLobbyCommand(OnlineSession& session, std::string_view line);

// Closes the sockets and lets go of the service (which then ends on its own); back to
// Disconnected with the room, member and friend lists and the message emptied.
void ResetLobbyService(OnlineSession& session);
void FailLobbyService(OnlineSession& session, std::string text);

// The key rooms are matched on: "<id>:v<version>" from the build stamp beside the executable, or
// "<id>:" and 16 hex digits of HashFile(executable) when there is no version.
std::string MatchKey(std::string_view gameId, const std::filesystem::path& executable);

// 64-bit FNV-1a of the file's bytes, from the starting value 1469598103934665603 that installs and
// peers already use (not the usual offset basis). A file that cannot be read gives that value.
uint64_t HashFile(const std::filesystem::path& path);

// --- Session state -------------------------------------------------------------------------------

// Applies one event line from the service to the session.
void HandleLobbyEvent(OnlineSession& session, std::string_view line);

// Empties the room list and asks for it again.
void RequestRoomList(OnlineSession& session);

// A room request went out, or its answer came.
void MarkRoomRequest(OnlineSession& session);
void EndRoomRequest(OnlineSession& session);
bool RoomRequestPending(const OnlineSession& session);

// A GO not yet acted on: takes it (role and player count) and clears it. False when there is none.
bool TakeMatchStart(OnlineSession& session, std::string& role, int32_t& players);

// The game a GO started is running, or has ended with `exitCode`. A session still up a moment
// after its match's game ended is ended by the next poll (the service then ends too).
void MatchGameStarted(OnlineSession& session);
void MatchGameEnded(OnlineSession& session, int32_t exitCode);

// The online window's texts for the ends of a match.
inline constexpr const char* kMatchOver = "The match is over.";
inline constexpr const char* kMatchLost = "Steam closed. Details: logs/tw_net.log";
inline constexpr const char* kMatchGameStopped = "The match ended when the game stopped.";
inline constexpr const char* kMatchGameNeverJoined = "The game closed before it joined the match.";

}  // namespace qm
