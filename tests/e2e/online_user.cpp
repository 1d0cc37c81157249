// One person using the real launcher for an online match, for the end-to-end test: it runs the
// launcher in its real window and clicks, types and waits as that person would, reading what the
// window shows from ImGui's item records. The host hosts a private room and writes its code to a
// file; the guest reads the code, joins with it; the host starts the match. Both then wait for the
// game to have run and for the online window's closing message, and print what they saw.
// Screenshots go with the window tests' ones, named e2e_host_* and e2e_guest_*.
// "nosteam" only connects, in an install without the Steam runtime library, and reports the message.
//   online_user host|guest|nosteam CODE_FILE INSTALL_ROOT
#include <SDL3/SDL.h>
#include <imgui.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>

#include "shell/app.h"
#include "ui_items.h"
#include "window_driver.h"

namespace {

using namespace qm;

constexpr uint64_t kGapFrames = 4;  // a click takes two frames; a changed window one more

struct Script {
  bool host = false;
  bool noSteam = false;  // the install has no Steam runtime library: only the sign-in is tried
  std::string codeFile;
  int phase = 0;
  uint64_t waitUntil = 0;  // no step before this frame
  std::string code, failure;
  Uint64 deadline = 0;
};

bool Click(LauncherApp& app, const char* label) {
  auto item = test::FindUiItem(label);
  if (!item || item->disabled) return false;
  test::Click(app, item->Centre().x, item->Centre().y);
  return true;
}

void Shot(LauncherApp& app, const Script& s, const char* name) {
  test::SaveScreenshot(app, std::string(s.host ? "e2e_host_" : s.noSteam ? "e2e_" : "e2e_guest_") + name);
}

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
    s.failure = "timed out in phase " + std::to_string(s.phase) + "; online message: " + app.online.message;
    return true;
  }
  if (app.framesPresented < s.waitUntil) return false;
  const OnlineSession& online = app.online;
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
      return Click(app, "Connect to Steam") ? next(s.noSteam ? 30 : 3) : false;
    case 3:
      if (online.state != SignedIn) return false;
      if (!s.host) return next(10);
      return Click(app, "Private (code + invites)") ? next(4) : false;
    case 4:
      return Click(app, "Host private room") ? next(5) : false;
    case 5:
      if (online.state != Hosting || online.roomCode.empty()) return false;
      std::ofstream(s.codeFile + ".tmp") << online.roomCode;
      std::rename((s.codeFile + ".tmp").c_str(), s.codeFile.c_str());
      Shot(app, s, "hosting");
      return next(6);
    case 6:  // a player joined: start
      if (online.peerName.empty()) return false;
      Shot(app, s, "room_with_player");
      return Click(app, "Start match") ? next(20) : false;
    case 10: {  // the guest: the host's code, typed as a person would (lower case, with the dash)
      std::ifstream in(s.codeFile);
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
      return next(20);
    case 20:  // the match: the game starts (no frames while it runs) and ends
      if (online.state != Disconnected || online.message.empty()) return false;
      Shot(app, s, "after_match");
      return true;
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
    std::fprintf(stderr, "usage: online_user host|guest|nosteam CODE_FILE INSTALL_ROOT\n");
    return 2;
  }
  Script s;
  s.host = std::string(argv[1]) == "host";
  s.noSteam = std::string(argv[1]) == "nosteam";
  s.codeFile = argv[2];
  RunOptions options;
  options.installRoot = argv[3];
  bool done = false;
  options.afterFrame = [&](LauncherApp& app) {
    if (s.deadline == 0) s.deadline = SDL_GetTicks() + 120000;
    if (done || !Step(app, s)) return;
    done = true;
    std::printf("message=%s\n", app.online.message.c_str());
    std::printf("shown=%d\n", (SDL_GetWindowFlags(app.window) & SDL_WINDOW_HIDDEN) ? 0 : 1);
    std::printf("failure=%s\n", s.failure.c_str());
    std::fflush(stdout);
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
  };
  const int code = RunLauncher({"launcher"}, options);
  return !done || !s.failure.empty() ? 1 : code;
}
