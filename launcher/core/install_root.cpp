/*
 * Climbs from the executable's folder to the install root and reads the launcher's version from a
 * VERSION file there. FindInstallRoot only supplies SDL's base path; the climb itself is in
 * FindInstallRootFrom, which tests call with a temporary folder.
 */
#include "core/install_root.h"

#include <SDL3/SDL_filesystem.h>

#include "core/paths.h"
#include "platform/fs.h"

namespace qm {

std::filesystem::path FindInstallRootFrom(const std::filesystem::path& base) {
  std::filesystem::path dir = base;
  // A base path ends in a separator; its parent would be the folder itself.
  if (!dir.empty() && !dir.has_filename()) dir = dir.parent_path();
  // A filesystem or drive root is its own parent, so the loop stops before testing it.
  while (!dir.empty() && dir.parent_path() != dir) {
    if (PathExists(dir / "runtime") && PathExists(dir / "tools")) return dir;
    dir = dir.parent_path();
  }
  // The base comes back unchanged, trailing separator included.
  return base;
}

std::filesystem::path FindInstallRoot() {
  const char* base = SDL_GetBasePath();  // owned by SDL
  return FindInstallRootFrom(Utf8Path(base ? base : "."));
}

std::string ReadLauncherVersion(const std::filesystem::path& root) {
  std::string version = "dev";
  std::string line;
  if (ReadFirstLine(root / "VERSION", line)) version = line;
  // Trims spaces, tabs, line endings, vertical tabs and form feeds from the end only; leading
  // spaces stay.
  while (!version.empty() && std::string_view(" \t\n\v\f\r").find(version.back()) != std::string_view::npos)
    version.pop_back();
  // A first line of nothing but white space also gives "dev".
  if (version.empty()) version = "dev";
  return version;
}

}  // namespace qm
