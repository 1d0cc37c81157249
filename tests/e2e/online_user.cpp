// One person using the real launcher for online play, for the end-to-end tests: it runs the
// launcher in its real window and clicks, types and waits as that person would, reading what the
// window shows from ImGui's item records. Scenarios:
//   match        the host hosts a private room and writes its code to CODE_FILE; the guest reads
//                it and joins with it; the host starts the match; both wait for the game to have
//                run and for the online window's closing message
//   never-joins  as match, but the first match's games close before they join it (the stand-in
//                game's "solo"); once both windows offer Connect to Steam again, a second match
//                (code in CODE_FILE.2) is played through
//   host-leaves  once the guest is in the room the host leaves it; the guest is told
//   minimized    as match, but the guest minimizes its window once in the room (under a window
//                manager): the host's start must bring it back and start its game
//   invite       the guest hosts a room of its own (then writes CODE_FILE.guest_hosting); the host
//                invites the guest from its friends list (then writes CODE_FILE.invited), and the
//                test has the guest accept it; the guest lands in the host's room and they play
// Screenshots go with the window tests' ones, named e2e_host_* and e2e_guest_*.
// "nosteam" only connects, in an install without the Steam runtime library, and reports the message.
// Once signed in, an error the window shows (a lost service, a failed request) also ends the
// script, except while a match is played (how it ended is the report's). The report (also when
// the window is closed from outside, by SIGTERM) gives the online message, whether it is an error,
// whether the window is shown, the online state (0 signed out, 2 signed in, 3 hosting, 4 in a
// room), the first match's message where there were two, whether the window was ever minimized,
// the script's phase and the longest time between two drawn frames while the window was shown.
//   online_user host|guest|nosteam CODE_FILE INSTALL_ROOT [SCENARIO]
#include <SDL3/SDL.h>
#include <imgui.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/env.h"
#include "shell/app.h"
#include "ui_items.h"
#include "window_driver.h"

namespace {

using namespace qm;

constexpr uint64_t kGapFrames = 4;  // a click takes two frames; a changed window one more

// SIGTERM closes the window as a person would: the frame loop ends and the report is printed.
volatile std::sig_atomic_t closeRequested = 0;

struct Script {
  bool host = false;
  bool noSteam = false;  // the install has no Steam runtime library: only the sign-in is tried
  std::string scenario = "match";
  std::string codeFile;
  int round = 1;
  std::string firstMessage;  // never-joins: what the window said after the first match
  int phase = 0;
  uint64_t waitUntil = 0;  // no step before this frame
  std::string code, failure;
  Uint64 deadline = 0;
  Uint64 lastFrameNs = 0;  // the end of the script's step after the last drawn frame; 0: hidden
  Uint64 longestGapNs = 0;
};

bool Click(LauncherApp& app, const char* label) {
  auto item = test::FindUiItem(label);
  if (!item || item->disabled) return false;
  test::Click(app, item->Centre().x, item->Centre().y);
  return true;
}

void Shot(LauncherApp& app, const Script& s, const std::string& name) {
  test::SaveScreenshot(app, std::string(s.host ? "e2e_host_" : s.noSteam ? "e2e_" : "e2e_guest_") + name);
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

void WriteMarker(const std::string& path, const std::string& text) {
  std::ofstream(path + ".tmp") << text;
  std::rename((path + ".tmp").c_str(), path.c_str());
}

// The round's code file: the second match's code must not be taken for the first's.
std::string CodeFile(const Script& s) { return s.round == 1 ? s.codeFile : s.codeFile + ".2"; }

void TypeText(LauncherApp& app, const std::string& text) {
  static std::string keep[16];  // the events point at these until they are taken
  for (size_t i = 0; i < text.size() && i < 16; ++i) {
    keep[i] = std::string(1, text[i]);
    SDL_Event event{};
    event.type = SDL_EVENT_TEXT_INPUT;
    event.text.windowID = SDL_GetWindowID(app.window);
    event.text.text = keep[i].c_str();
    SDL_PushEvent(&event);
  }
}

// One step of the person's script after a drawn frame; true once it is over.
bool Step(LauncherApp& app, Script& s) {
  if (SDL_GetTicks() > s.deadline) {
    s.failure = "timed out in phase " + std::to_string(s.phase) + "; online message: " + app.online.message +
                (app.home.onlineOpen ? "" : "; the online window is closed");
    Shot(app, s, "timed_out");
    return true;
  }
  if (app.framesPresented < s.waitUntil) return false;
  const OnlineSession& online = app.online;
  const bool matchEnding = s.phase == 20 && (online.matchStarted || online.state == Disconnected);
  if (s.phase >= 3 && !matchEnding && online.messageIsError && !online.message.empty()) {
    Shot(app, s, s.scenario == "host-leaves" ? "host_left" : "error");
    return true;
  }
  auto next = [&](int phase) {
    s.phase = phase;
    s.waitUntil = app.framesPresented + kGapFrames;
    return false;
  };
  switch (s.phase) {
    case 0:
      test::RecordUiItems();
      return next(1);
    case 1:
      return Click(app, "Online...") ? next(2) : false;
    case 2:
      // A click can be lost while the windows are still coming up (the other launcher's window,
      // mapped over this one, takes the focus and ImGui lets go of a held button): click again.
      if (!app.home.onlineOpen) return next(1);
      return Click(app, "Connect to Steam") ? next(s.noSteam ? 30 : 3) : false;
    case 3:
      if (online.state != SignedIn) return false;
      if (!s.host) return next(s.scenario == "invite" ? 50 : 10);
      return Click(app, "Private (code + invites)") ? next(4) : false;
    case 4:
      return Click(app, "Host private room") ? next(5) : false;
    case 5:
      if (online.state != Hosting || online.roomCode.empty()) return false;
      WriteMarker(CodeFile(s), online.roomCode);
      Shot(app, s, "hosting");
      return next(s.scenario == "invite" ? 60 : 6);
    case 6:  // a player joined: start (or leave)
      if (online.peerName.empty()) return false;
      Shot(app, s, "room_with_player");
      if (s.scenario == "host-leaves") return Click(app, "Leave room") ? next(40) : false;
      return Click(app, "Start match") ? next(20) : false;
    case 10: {  // the guest: the host's code, typed as a person would (lower case, with the dash)
      // A second round's code replaces the first's in the field, as a person clears it first.
      if (s.round > 1) app.onlineWindow.codeInput[0] = '\0';
      std::ifstream in(CodeFile(s));
      if (!std::getline(in, s.code) || s.code.size() != 6) return false;
      return Click(app, "##code") ? next(11) : false;
    }
    case 11: {
      std::string typed = s.code.substr(0, 3) + "-" + s.code.substr(3);
      for (char& c : typed) c = char(std::tolower(static_cast<unsigned char>(c)));
      TypeText(app, typed);
      return next(12);
    }
    case 12:
      return Click(app, "Join room") ? next(13) : false;
    case 13:
      if (online.state != InRoom) return false;
      Shot(app, s, "in_room");
      if (s.scenario == "minimized") SDL_MinimizeWindow(app.window);  // no frame is drawn until it is back
      return next(20);
    case 20:  // the match: the game starts (no frames while it runs) and ends
      if (online.state != Disconnected || online.message.empty()) return false;
      Shot(app, s, s.round == 1 ? "after_match" : "after_match_" + std::to_string(s.round));
      if (s.scenario != "never-joins" || s.round == 2) return true;
      // The first match's games never joined it: the next one is played with games that do.
      s.firstMessage = online.message;
      s.round = 2;
      SetEnvVar("QM_STANDIN_GAME", "");
      return next(2);
    case 40:  // the host left its room
      if (online.state != SignedIn) return false;
      Shot(app, s, "left_the_room");
      return true;
    case 50:  // the guest hosts a room of its own, and waits there for the host's invitation
      return Click(app, "Host public room") ? next(51) : false;
    case 51:
      if (online.state != Hosting) return false;
      WriteMarker(s.codeFile + ".guest_hosting", "1");
      return next(52);
    case 52:
      if (online.state != InRoom) return false;
      Shot(app, s, "in_room_by_invitation");
      return next(20);
    case 60:  // the host invites the guest, once it hosts a room of its own
      if (!Exists(s.codeFile + ".guest_hosting")) return false;
      return Click(app, "Invite friends") ? next(61) : false;
    case 61:
      return Click(app, "Show online friends") ? next(62) : false;
    case 62:
      if (online.friends.empty()) {  // not listed yet: asked again a moment later, as a person would
        if (!online.friendsLoading && Click(app, "Show online friends")) s.waitUntil = app.framesPresented + 30;
        return false;
      }
      Shot(app, s, "friends");
      if (!Click(app, "Invite")) return false;
      WriteMarker(s.codeFile + ".invited", "1");
      return next(6);
    case 30:  // no Steam: the sign-in fails and says why
      if (online.state != Disconnected || online.message.empty()) return false;
      Shot(app, s, "no_steam");
      return true;
    default:
      return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: online_user host|guest|nosteam CODE_FILE INSTALL_ROOT [SCENARIO]\n");
    return 2;
  }
  Script s;
  s.host = std::string(argv[1]) == "host";
  s.noSteam = std::string(argv[1]) == "nosteam";
  s.codeFile = argv[2];
  if (argc > 4) s.scenario = argv[4];
  if (s.scenario == "never-joins") SetEnvVar("QM_STANDIN_GAME", "solo");
  RunOptions options;
  options.installRoot = argv[3];
  bool done = false;
  std::string message;
  bool error = false, shown = false;
  int state = 0;
  auto note = [&](LauncherApp& app) {
    message = app.online.message;
    error = app.online.messageIsError;
    state = app.online.state;
    shown = !(SDL_GetWindowFlags(app.window) & SDL_WINDOW_HIDDEN);
  };
  std::signal(SIGTERM, [](int) { closeRequested = 1; });
  static bool minimized = false;
  options.afterFrame = [&](LauncherApp& app) {
    if (closeRequested == 1) {
      closeRequested = 2;
      SDL_Event quit{};
      quit.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&quit);
    }
    if (s.deadline == 0) {
      s.deadline = SDL_GetTicks() + 120000;
      // A minimized window draws no frames, so the script cannot see it: the window manager's
      // event is noted as it arrives.
      SDL_AddEventWatch(
          [](void*, SDL_Event* event) {
            if (event->type == SDL_EVENT_WINDOW_MINIMIZED) minimized = true;
            return true;
          },
          nullptr);
    }
    const Uint64 now = SDL_GetTicksNS();
    const bool hidden = SDL_GetWindowFlags(app.window) & SDL_WINDOW_HIDDEN;
    if (!hidden && s.lastFrameNs != 0 && now - s.lastFrameNs > s.longestGapNs) s.longestGapNs = now - s.lastFrameNs;
    note(app);
    if (!done && Step(app, s)) {
      done = true;
      note(app);
      SDL_Event quit{};
      quit.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&quit);
    }
    // The clock restarts after the script's own work (screenshots). It stops while a game runs:
    // one asked for in this frame starts before the next, and the loop draws nothing meanwhile.
    s.lastFrameNs = hidden || app.home.launchRequest ? 0 : SDL_GetTicksNS();
  };
  const int code = RunLauncher({"launcher"}, options);
  std::printf(
      "message=%s\nerror=%d\nshown=%d\nstate=%d\nfirst_message=%s\nminimized=%d\nphase=%d\nlongest_gap_ms=%llu\n"
      "failure=%s\nended=%s\n",
      message.c_str(), error ? 1 : 0, shown ? 1 : 0, state, s.firstMessage.c_str(), minimized ? 1 : 0, s.phase,
      static_cast<unsigned long long>(s.longestGapNs / 1000000), s.failure.c_str(), done ? "script" : "closed");
  std::fflush(stdout);
  return !done || !s.failure.empty() ? 1 : code;
}
