// tw_net's lobby service given any command lines from its launcher, against the stand-in Steam
// runtime and hub (fuzz/with_hub.py provides them), with Steam's callbacks arriving meanwhile on
// their own thread: nothing crashes. Each input starts outside any room, as a new connection does.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "bridge/steam_api.h"
#include "bridge/steam_transport.h"
#include "bridge/threads.h"
#include "lobby/service.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!tw::InitSteam()) {
    std::fprintf(stderr, "no stand-in Steam: run this under fuzz/with_hub.py\n");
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
  std::lock_guard lock(tw::SteamLock());
  tw::LeaveCurrentRoom();
  return 0;
}
