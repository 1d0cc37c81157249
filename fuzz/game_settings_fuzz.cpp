// settings.ini as the game, a person or a broken disk may have left it: every value read is one the
// launcher's windows can show, and saving then loading gives the same settings.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "game/game_settings.h"
#include "temp_install.h"

namespace {

void Valid(const qm::GameSettings& s) {
  FUZZ_CHECK(s.master >= 0 && s.master <= 100 && s.music >= 0 && s.music <= 100 && s.sfx >= 0 && s.sfx <= 100);
  FUZZ_CHECK(s.net_mode == qm::NetMode::Lockstep || s.net_mode == qm::NetMode::Rollback ||
             s.net_mode == qm::NetMode::Smooth);
  FUZZ_CHECK(s.net_delay == -1 || (s.net_delay >= 1 && s.net_delay <= 8));
  FUZZ_CHECK(s.gfx_msaa == 1 || s.gfx_msaa == 4);
  FUZZ_CHECK(s.gfx_aniso == 1 || s.gfx_aniso == 2 || s.gfx_aniso == 4 || s.gfx_aniso == 8 || s.gfx_aniso == 16);
  FUZZ_CHECK(s.window_width >= 640 && s.window_width <= 7680 && s.window_height >= 480 && s.window_height <= 4320);
}

bool Same(const qm::GameSettings& a, const qm::GameSettings& b) {
  return a.master == b.master && a.music == b.music && a.sfx == b.sfx && a.net_mode == b.net_mode &&
         a.net_delay == b.net_delay && a.gfx_backend == b.gfx_backend && a.gfx_msaa == b.gfx_msaa &&
         a.gfx_aniso == b.gfx_aniso && a.gfx_vsync == b.gfx_vsync && a.window_width == b.window_width &&
         a.window_height == b.window_height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qm::test::TempInstall folder;  // removed with the input
  const std::filesystem::path& root = folder.root();
  {
    std::ofstream out(root / "settings.ini", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qm::GameSettings read;
  qm::LoadGameSettings(root, read, nullptr);
  Valid(read);

  FUZZ_CHECK(qm::SaveGameSettings(root, read));
  qm::GameSettings again;
  again.master = again.music = again.sfx = 7;  // volumes are kept when missing: start elsewhere
  again.net_delay = 3;
  again.net_mode = qm::NetMode::Lockstep;
  qm::LoadGameSettings(root, again, nullptr);
  FUZZ_CHECK(Same(read, again));
  return 0;
}
