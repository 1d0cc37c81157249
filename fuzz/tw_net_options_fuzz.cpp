// tw_net's command line from any arguments (the input split at NUL bytes): every port read is one a
// socket can use or 0 for none, and the mode chosen agrees with what was read.
#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/options.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> arguments;
  while (!rest.empty()) {
    const size_t nul = rest.find('\0');
    arguments.push_back(rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }
  const tw::Options o = tw::ParseOptions(arguments);
  for (const int32_t port :
       {o.control, o.gameListen, o.gameConnect, o.peerListen, o.peerConnect, o.specListen, o.specGame, o.playerListen})
    FUZZ_CHECK(port >= 0 && port <= 65535);
  const tw::Mode mode = tw::SelectMode(o);
  FUZZ_CHECK((mode == tw::Mode::LobbyService) == (o.control != 0));
  if (mode == tw::Mode::SteamBridge || mode == tw::Mode::TcpBridge) FUZZ_CHECK(o.gameListen != 0 || o.gameConnect != 0);
  return 0;
}
