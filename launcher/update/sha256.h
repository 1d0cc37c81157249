// SHA-256 of a file, for checking a downloaded installer against the digest its release gives.
#pragma once

#include <filesystem>
#include <string>

namespace qm {

// Lower-case hex of the file's SHA-256; empty when it cannot be read.
std::string Sha256OfFile(const std::filesystem::path& path);

}  // namespace qm
