// The user's own folders as the POSIX layer finds them (POSIX layer only). They read the
// environment: UI thread only.
#pragma once

#include <filesystem>

namespace qm {

// HOME when it is an absolute path, else the password database's home folder; empty for none.
std::filesystem::path UserHomeFolder();

// XDG_CACHE_HOME when it is an absolute path, else the home folder's ".cache"; empty for none.
std::filesystem::path UserCacheFolder();

}  // namespace qm
