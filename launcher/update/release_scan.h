// The release server's answer read as text: string values by key, the installer's download URL
// among the release's assets, and version numbers compared. Plain code, no network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The string value of `key` at or after `start`: the first string after the key's ':' (so a null
// or a number yields the next string in the text). Empty when the key, its ':' or a string is
// missing; `end` (when given) then stays as it was, else it receives the index of the closing
// quote (the text's length when the text ends first).
std::string ReadJsonString(std::string_view text, std::string_view key, size_t start, size_t* end = nullptr);

// The digits of a version ("v1.4.2", "1.4.2-beta", "release 1.4.2" give 1, 4, 2; "dev" none).
std::vector<uint32_t> ParseVersion(std::string_view text);

// Orders versions as semantic versioning does: by their numbers (missing components count as 0),
// then a pre-release ("-rc.1", the text after '-' up to '+') below the release itself, pre-releases
// by their dot-separated identifiers (numbers by value and below words). Negative, 0 or positive.
int CompareVersions(std::string_view a, std::string_view b);

// `latest` is a higher version than `installed`.
bool IsNewerVersion(std::string_view latest, std::string_view installed);

// The version has a pre-release part ("1.5.0-rc.1").
bool IsPreRelease(std::string_view version);

// Whether a user on `installed` is offered `latest`: a newer release, and a pre-release only to a
// user already on a pre-release.
bool OffersUpdate(std::string_view latest, std::string_view installed);

// Seconds to wait from a Retry-After header (delay seconds, or an HTTP date compared with `now`,
// seconds since 1970); -1 when the text is neither.
int64_t RetryAfterSeconds(std::string_view text, int64_t now);

// The chosen installer: the first "browser_download_url" after the quoted key "assets" that
// contains `assetText` and ends in `suffix` (".exe" on Windows, ".run" on Linux); empty for none.
// `digest` receives the asset's "sha256:" digest in lower-case hex when its object carries one.
std::string ChooseInstallerUrl(std::string_view body, std::string_view assetText, std::string_view suffix,
                               std::string* digest = nullptr);

// The signature published beside the installer: the asset whose URL is `installerUrl` + ".minisig";
// empty when the release has none.
std::string ChooseSignatureUrl(std::string_view body, std::string_view installerUrl);

// The tag as part of a file name: every character other than letters, digits, '.', '-' and '_'
// becomes '_'.
std::string FileNameSafe(std::string_view tag);

}  // namespace qm
