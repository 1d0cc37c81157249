// Stand-in for the recompiled game. It reports what the launcher gave it on its standard output
// (which the launcher sends to logs/<id>.log): working folder, arguments, the TW_* variables and
// the install's settings.ini. QM_STANDIN_GAME, a comma-separated list, tells it how to behave:
//   stay=MS    stay up MS milliseconds before exiting (online: before playing its role, as a game
//              loads first)
//   exit=N     exit with code N
//   crash      end by an invalid memory access (a segmentation fault; on Windows an access
//              violation, exit code 0xC0000005)
//   window     open a small window that says what it is; Escape or closing it ends the game
//   watchers=N as the online host, also wait for N watchers
//   solo       report TW_NET but play no online role (a start that only checks what was given)
//   set=KEY:VALUE  change one line of settings.ini, as the game's own settings screen does
// With TW_NET set it plays its online role on 127.0.0.1 (TW_NET_PLAYERS players, 2 by default):
//   host       listens on 28100 and 28110, takes a stream from each other player and each watcher,
//              sends each "from host to <role> <n>" and logs what each sent, then ends
//   join       connects to 28100, sends "from player", logs what the host sent, ends with the stream
//   spectate   connects to 28110, sends "from watcher", logs what the host sent, ends with the stream
// As a game's netplay screen gives up, each role gives up after 20 s without its peer: exit code 4
// when nothing answers its connects, 5 when no peer connects to the host, 6 when a peer's line
// never comes whole.
#if !defined(QM_STANDIN_NO_WINDOW)
#include <SDL3/SDL.h>
#endif
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <winsock2.h>
#define getpid _getpid
using SocketFd = SOCKET;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketFd = int;
#define closesocket close
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Behaviour {
  std::string setKey, setValue;
  int watchers = 0;
  int stayMs = 0;
  int exitCode = 0;
  bool crash = false;
  bool window = false;
  bool solo = false;
};

Behaviour ReadBehaviour() {
  Behaviour b;
  const char* text = std::getenv("QM_STANDIN_GAME");
  std::stringstream in(text ? text : "");
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.rfind("stay=", 0) == 0)
      b.stayMs = std::atoi(item.c_str() + 5);
    else if (item.rfind("exit=", 0) == 0)
      b.exitCode = std::atoi(item.c_str() + 5);
    else if (item == "crash")
      b.crash = true;
    else if (item == "window")
      b.window = true;
    else if (item == "solo")
      b.solo = true;
    else if (item.rfind("watchers=", 0) == 0)
      b.watchers = std::atoi(item.c_str() + 9);
    else if (item.rfind("set=", 0) == 0 && item.find(':') != std::string::npos) {
      b.setKey = item.substr(4, item.find(':') - 4);
      b.setValue = item.substr(item.find(':') + 1);
    }
  }
  return b;
}

void Report(int argc, char** argv) {
  std::cout << "stand-in game\n";
  std::cout << "pid=" << getpid() << "\n";
  std::cout << "cwd=" << std::filesystem::current_path().string() << "\n";
  std::cout << "argc=" << argc << "\n";
  for (int i = 1; i < argc; ++i) std::cout << "arg=" << argv[i] << "\n";
  for (const char* name : {"TW_WATCHDOG", "TW_FULLSCREEN", "TW_NO_AUDIO", "TW_OPEN_CONTROLS", "TW_NET",
                           "TW_NET_PLAYERS", "VADUREZIZUVAZO_MODE"}) {
    const char* value = std::getenv(name);
    std::cout << name << "=" << (value ? value : "(unset)") << "\n";
  }
  // The working folder is runtime/<buildFolder>; settings.ini lies in the install root.
  std::ifstream settings("../../settings.ini", std::ios::binary);
  std::cout << "settings.ini:" << (settings ? "\n" : " (missing)\n");
  if (settings) std::cout << settings.rdbuf();
  std::cout << "end of report" << std::endl;
}

// Rewrites settings.ini with KEY's line changed (added when missing), keeping every other line.
void ChangeSetting(const std::string& key, const std::string& value) {
  std::ifstream in("../../settings.ini", std::ios::binary);
  std::string text, line;
  bool found = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key + "=", 0) == 0) {
      line = key + "=" + value;
      found = true;
    }
    text += line + "\r\n";
  }
  if (!found) text += key + "=" + value + "\r\n";
  in.close();
  std::ofstream("../../settings.ini", std::ios::binary) << text;
}

// The report's bytes as written: no CR added before each LF on Windows, so a log reads the same
// on every system (settings.ini's own CR LF lines pass through unchanged).
void UseBinaryOutput() {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

#if defined(_WIN32)
// Null, read through a volatile so the compiler keeps the faulting store.
void* CrashAddress() {
  static void* volatile address = nullptr;
  return address;
}
#endif

#if defined(QM_STANDIN_NO_WINDOW)
// Built without SDL (for tw_net's own test configurations): no window to show.
void ShowWindow() {}
#else
void ShowWindow() {
  if (!SDL_Init(SDL_INIT_VIDEO)) return;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  if (!SDL_CreateWindowAndRenderer("Stand-in game", 520, 160, 0, &window, &renderer)) {
    SDL_Quit();
    return;
  }
  SDL_SetRenderVSync(renderer, 1);
  const std::string folder = std::filesystem::current_path().filename().string();
  const char* fullscreen = std::getenv("TW_FULLSCREEN");
  for (bool running = true; running;) {
    SDL_Event event;
    while (SDL_PollEvent(&event))
      if (event.type == SDL_EVENT_QUIT || (event.type == SDL_EVENT_KEY_DOWN && event.key.key == SDLK_ESCAPE))
        running = false;
    SDL_SetRenderDrawColor(renderer, 20, 22, 34, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, 240, 240, 245, 255);
    SDL_RenderDebugText(renderer, 20, 30, "This is a stand-in for the recompiled game.");
    SDL_RenderDebugText(renderer, 20, 55, ("Started from runtime/" + folder).c_str());
    SDL_RenderDebugText(renderer, 20, 80, fullscreen ? "TW_FULLSCREEN=1" : "windowed");
    SDL_RenderDebugText(renderer, 20, 115, "Press Escape to close.");
    SDL_RenderPresent(renderer);
    SDL_Delay(16);
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
}
#endif

}  // namespace

// --- Online roles ------------------------------------------------------------------------------

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

SocketFd Listen(int port) {
  const SocketFd s = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in address = Loopback(port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 8) != 0) {
    closesocket(s);
    return SocketFd(-1);
  }
  return s;
}

using Clock = std::chrono::steady_clock;
constexpr auto kPeerWait = std::chrono::seconds(20);

#if defined(_WIN32)
constexpr int kNoSignal = 0;
#else
constexpr int kNoSignal = MSG_NOSIGNAL;  // a peer gone is an error to handle, not a signal
#endif

// The socket has something to read (a connection to accept, data, or its end) before `deadline`.
bool ReadableBefore(SocketFd s, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval wait{long(left.count() / 1000000), long(left.count() % 1000000)};
  return ::select(int(s + 1), &set, nullptr, nullptr, &wait) == 1;
}

// Connects to the port, trying again until `deadline`.
SocketFd Connect(int port, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    const SocketFd s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
    closesocket(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return SocketFd(-1);
}

SocketFd AcceptBefore(SocketFd port, Clock::time_point deadline) {
  if (!ReadableBefore(port, deadline)) return SocketFd(-1);
  return ::accept(port, nullptr, nullptr);
}

bool SendLine(SocketFd s, const std::string& text) {
  const std::string line = text + "\n";
  return ::send(s, line.data(), int(line.size()), kNoSignal) == int(line.size());
}

// One whole line from the stream (without its line feed) before `deadline`; false when the
// stream ends or the time runs out first.
bool ReadLine(SocketFd s, std::string& line, Clock::time_point deadline) {
  line.clear();
  char c;
  while (ReadableBefore(s, deadline)) {
    if (::recv(s, &c, 1, 0) != 1) return false;
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

// The stream's end, waited for until `deadline`.
void WaitForEnd(SocketFd s, Clock::time_point deadline) {
  char buffer[256];
  while (ReadableBefore(s, deadline))
    if (::recv(s, buffer, sizeof buffer, 0) <= 0) return;
}

int PlayOnline(const std::string& role, int players, int watchers) {
  const auto deadline = Clock::now() + kPeerWait;
  std::string line;
  if (role == "host") {
    const SocketFd playerPort = Listen(28100), watcherPort = Listen(28110);
    if (playerPort == SocketFd(-1) || watcherPort == SocketFd(-1)) return 5;
    std::vector<SocketFd> streams;
    int code = 0;
    for (int n = 1; n < players && code == 0; ++n) {
      streams.push_back(AcceptBefore(playerPort, deadline));
      if (streams.back() == SocketFd(-1)) code = 5;
    }
    for (int n = 0; n < watchers && code == 0; ++n) {
      streams.push_back(AcceptBefore(watcherPort, deadline));
      if (streams.back() == SocketFd(-1)) code = 5;
    }
    for (size_t n = 0; n < streams.size() && code == 0; ++n) {
      const bool player = int(n) < players - 1;
      SendLine(streams[n], std::string("from host to ") + (player ? "player " : "watcher ") + std::to_string(n + 1));
      if (!ReadLine(streams[n], line, deadline)) code = 6;
      std::cout << "got: " << line << "\n";
    }
    if (code == 0) {
      std::cout << "online done" << std::endl;
      // As a game's results screen would: the last bytes reach everyone before the streams close.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } else {
      std::cout << "online gave up (" << code << ")" << std::endl;
    }
    for (SocketFd s : streams)
      if (s != SocketFd(-1)) closesocket(s);
    closesocket(playerPort);
    closesocket(watcherPort);
    return code;
  }
  const bool watcher = role == "spectate";
  const SocketFd s = Connect(watcher ? 28110 : 28100, deadline);
  if (s == SocketFd(-1)) {
    std::cout << "online gave up (4)" << std::endl;
    return 4;
  }
  SendLine(s, watcher ? "from watcher" : "from player");
  const bool got = ReadLine(s, line, deadline);
  std::cout << "got: " << line << std::endl;
  if (got) WaitForEnd(s, deadline);  // until the host ends the stream
  closesocket(s);
  std::cout << (got ? "online done" : "online gave up (6)") << std::endl;
  return got ? 0 : 6;
}

int main(int argc, char** argv) {
  UseBinaryOutput();
  const Behaviour behaviour = ReadBehaviour();
  Report(argc, argv);
  if (!behaviour.setKey.empty()) ChangeSetting(behaviour.setKey, behaviour.setValue);
  if (behaviour.window) ShowWindow();
  if (behaviour.stayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(behaviour.stayMs));
  const char* role = behaviour.solo ? nullptr : std::getenv("TW_NET");
  if (role) {
#if defined(_WIN32)
    WSADATA wsa;
    WSAStartup(0x0202, &wsa);
#endif
    const char* players = std::getenv("TW_NET_PLAYERS");
    return PlayOnline(role, players ? std::atoi(players) : 2, behaviour.watchers);
  }
  if (behaviour.crash) {
#if defined(_WIN32)
    *static_cast<volatile int*>(CrashAddress()) = 0;  // an access violation, as a real crash ends
#else
    std::signal(SIGSEGV, SIG_DFL);       // no handler (a sanitizer's, say) may turn the crash into an exit
    std::raise(SIGSEGV);
#endif
  }
  return behaviour.exitCode;
}
