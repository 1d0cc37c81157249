// The process environment. Children inherit it, so the launcher passes choices to the game
// by setting variables here just before a start.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm {

std::optional<std::string> GetEnvVar(const std::string& name);
void SetEnvVar(const std::string& name, const std::string& value);
void UnsetEnvVar(const std::string& name);

// The whole environment as NAME=value entries, for a child that a worker thread starts: taken on
// the UI thread, which alone changes the environment. Empty on Windows, where a child started with
// no environment of its own gets the launcher's safely.
std::vector<std::string> EnvironmentSnapshot();

// The environment as the launcher was started with it, as NAME=value entries (on Windows too),
// before the launcher set anything. Taken at the first call, which the launcher makes first thing
// on its UI thread.
const std::vector<std::string>& StartEnvironment();

// The system offers Direct3D (Windows); the game uses Vulkan elsewhere.
bool SystemHasDirect3D();

}  // namespace qm
