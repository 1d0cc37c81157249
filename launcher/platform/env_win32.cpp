// Windows implementation of the environment accessors. Values are set with SetEnvironmentVariableA,
// whose text is UTF-8 under the launcher's UTF-8 process code page, and read back as UTF-16.
#include "platform/env.h"
#include "platform/win32_api.h"

namespace qm {

using namespace win32;

std::optional<std::string> GetEnvVar(const std::string& name) {
  const std::wstring wideName = Wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(0);  // an empty value also reads as 0 characters; only error 203 means absent
    const Dword size = GetEnvironmentVariableW(wideName.c_str(), value.data(), Dword(value.size()));
    if (size == 0) {
      constexpr Dword kErrorEnvVarNotFound = 203;
      if (GetLastError() == kErrorEnvVarNotFound) return std::nullopt;
      return std::string();
    }
    if (size < value.size()) return Utf8(std::wstring_view(value.data(), size));
    value.resize(size);  // the size needed, terminator included
  }
}

void SetEnvVar(const std::string& name, const std::string& value) {
  SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void UnsetEnvVar(const std::string& name) { SetEnvironmentVariableA(name.c_str(), nullptr); }

std::vector<std::string> EnvironmentSnapshot() { return {}; }

const std::vector<std::string>& StartEnvironment() {
  static const std::vector<std::string> entries = [] {
    std::vector<std::string> read;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return read;
    // NAME=value strings one after another, each ended by a NUL, the whole by an empty one.
    for (const wchar_t* entry = block; *entry; entry += std::wstring_view(entry).size() + 1)
      read.push_back(Utf8(entry));
    FreeEnvironmentStringsW(block);
    return read;
  }();
  return entries;
}

bool SystemHasDirect3D() { return true; }

}  // namespace qm
