// Lists a launcher in a shortcuts file, as Add to Steam does for each account, for tests that read
// the result with an independent reader of the format.
// Usage: shortcut_tool SHORTCUTS_FILE EXE ICON [NAME]; prints "listed APPID" or "unchanged APPID".
#include <cstdio>

#include "core/paths.h"
#include "steam/shortcuts_file.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: shortcut_tool SHORTCUTS_FILE EXE ICON [NAME]\n");
    return 2;
  }
  uint32_t appId = 0;
  const bool listed = qm::AppendSteamShortcut(qm::Utf8Path(argv[1]), argc > 4 ? argv[4] : "Quillmarch",
                                              qm::Utf8Path(argv[2]), qm::Utf8Path(argv[3]), appId);
  std::printf("%s %u\n", listed ? "listed" : "unchanged", appId);
  return 0;
}
