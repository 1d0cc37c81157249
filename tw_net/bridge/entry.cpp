/*
 * Starts the bridge process: after crash, timer and socket setup it parses the arguments (argv[0]
 * skipped) into Options, and SelectMode picks the lobby service, the usage text, a Steam bridge or
 * a TCP peer bridge. Spectator and player stream listeners, when asked for, run on threads of
 * their own. The Steam path then starts a pump thread and relays the game; the TCP path accepts or
 * connects one peer, starts PeerToGamePump and relays the game.
 */
#include "bridge/entry.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "bridge/links.h"
#include "bridge/local_socket.h"
#include "bridge/log.h"
#include "bridge/options.h"
#include "bridge/relay.h"
#include "bridge/steam_transport.h"
#include "bridge/threads.h"
#include "lobby/service.h"
#include "platform/crash.h"
#include "platform/env.h"

namespace tw {

int TwNetMain(int argc, char** argv) {
  InstallCrashReporter();
  UseBinaryStandardError();
  UseFineTimerResolution();  // the relay's 1 ms idle sleeps
  StartSockets();
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  Options o = ParseOptions(arguments);

  switch (SelectMode(o)) {
    case Mode::LobbyService:
      RunLobbyService(o.control);
    case Mode::Usage:
      std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
      std::fflush(stderr);
      return 2;
    default:
      break;
  }
  // With a spectator listener, an unset spectator game port falls back to kSpectatorPort; without
  // one, the given value, 0 if unset, is stored as it is.
  if (o.specListen != 0) {
    if (o.specGame == 0) o.specGame = kSpectatorPort;
    SpectatorGamePort().store(o.specGame);
    if (!StartThread(StreamListener, o.specListen, 0, true)) LogLine("cannot start the spectator listener");
  } else {
    SpectatorGamePort().store(o.specGame);
  }
  if (o.playerListen != 0 &&
      !StartThread(StreamListener, o.playerListen, o.gameConnect != 0 ? o.gameConnect : kPlayerPort, false))
    LogLine("cannot start the player listener");

  // From here on other threads may run: every end goes through EndProcess, so no static destructor
  // runs under them.
  if (SelectMode(o) == Mode::SteamBridge) {
    if (!InitSteam()) EndProcess(3);
    SteamState& steam = SteamPeers();
    steam.acceptAnyPeer.store(o.peerSteamAny);
    if (o.peerSteam != 0) steam.peerId.store(o.peerSteam);
    steam.spectateMode = o.spectate;
    if (!StartThread(SteamPump)) EndProcess(3);
    RelayGame(o.gameListen, o.gameConnect, true);
  }
  RelayState& relay = Relay();
  if (o.peerListen != 0) {
    // A backlog of one: a single peer is accepted, after which the listener is closed and no
    // further peer can connect.
    const Socket listener = ListenLocal(o.peerListen, 1);
    if (listener == kInvalidSocket) EndProcess(3);
    relay.peerSocket = AcceptStream(listener);
    CloseSocket(listener);
    if (relay.peerSocket == kInvalidSocket) EndProcess(3);
  } else {
    relay.peerSocket = ConnectLocal(o.peerConnect);
  }
  LogLine("peer connected (tcp)");
  if (!StartThread(PeerToGamePump)) EndProcess(3);
  RelayGame(o.gameListen, o.gameConnect, false);
}

}  // namespace tw
