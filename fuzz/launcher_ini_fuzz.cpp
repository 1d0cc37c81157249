// launcher.ini as any program or person may have left it: the choice read is always a listed game,
// and what the launcher writes back reads back the same.
#include <cstdint>
#include <string_view>

#include "core/catalogue.h"
#include "core/launcher_ini.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int start = 0; start < qm::kGameCount; ++start) {
    int game = start;
    bool fullscreen = start == 1;
    qm::ApplyLauncherIni(text, game, fullscreen);
    FUZZ_CHECK(game >= 0 && game < qm::kGameCount);

    int again = (game + 1) % qm::kGameCount;
    bool againFullscreen = !fullscreen;
    qm::ApplyLauncherIni(qm::LauncherIniText(game, fullscreen), again, againFullscreen);
    FUZZ_CHECK(again == game && againFullscreen == fullscreen);
  }
  return 0;
}
