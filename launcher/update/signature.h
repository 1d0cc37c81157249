// Checks that a downloaded installer is ours: its minisign signature (Ed25519 over the file's
// BLAKE2b-512 hash, with a signed "trusted comment") must verify against one of the public keys the
// launcher carries, and the trusted comment must name the file as it was published, so a signed
// older installer offered under a newer release's name is refused too.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace qm {

// The release keys compiled in: each the second line of a minisign public key file.
std::span<const char* const> UpdateKeys();

// True when `signature` (the text of a .minisig file) is a valid signature of `file` by one of
// `keys` and its trusted comment names `fileName`; otherwise false with the reason in `error`.
bool VerifyInstallerSignature(const std::filesystem::path& file, std::string_view signature, std::string_view fileName,
                              std::span<const char* const> keys, std::string& error);

}  // namespace qm
