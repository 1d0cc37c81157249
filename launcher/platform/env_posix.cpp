// POSIX implementation of the environment accessors.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/env.h"
#include "platform/user_folders_posix.h"

extern char** environ;

namespace qm {

std::filesystem::path UserHomeFolder() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the environment is read on the UI thread only
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): on the UI thread only, as the environment
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir == '/') return user->pw_dir;
  return {};
}

std::filesystem::path UserCacheFolder() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the environment is read on the UI thread only
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
  const std::filesystem::path home = UserHomeFolder();
  return home.empty() ? home : home / ".cache";
}

std::vector<std::string> EnvironmentSnapshot() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

const std::vector<std::string>& StartEnvironment() {
  static const std::vector<std::string> entries = EnvironmentSnapshot();
  return entries;
}

std::optional<std::string> GetEnvVar(const std::string& name) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the environment is read on the UI thread only
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// NOLINTNEXTLINE(concurrency-mt-unsafe): changed on the UI thread only, where it is read; workers get copies
void SetEnvVar(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

// NOLINTNEXTLINE(concurrency-mt-unsafe): changed on the UI thread only, where it is read; workers get copies
void UnsetEnvVar(const std::string& name) { ::unsetenv(name.c_str()); }

bool SystemHasDirect3D() { return false; }

}  // namespace qm
