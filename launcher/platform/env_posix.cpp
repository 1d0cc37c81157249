// POSIX implementation of the environment accessors.
#include <cstdlib>

#include "platform/env.h"

extern char** environ;

namespace qm {

std::vector<std::string> EnvironmentSnapshot() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::optional<std::string> GetEnvVar(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void SetEnvVar(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnvVar(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace qm
