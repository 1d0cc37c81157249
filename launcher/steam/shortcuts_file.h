// Steam's list of non-Steam games, "shortcuts.vdf", in Steam's binary key-value format: adding the
// launcher's entry and computing the app id Steam gives it. The file is never parsed into a tree:
// what is in it is carried over byte for byte, the entry is spliced in before the last two bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

// CRC-32 of the quoted exe followed by the app name, with bit 31 set.
uint32_t ShortcutAppId(std::string_view quotedExe, std::string_view appName);

// What adding an entry to a file's content came to.
enum class ShortcutEdit { AlreadyListed, Added, NotTerminated };

// Adds the entry for `quotedExe` to `content` (a missing or empty file's content is the empty
// string). The launcher counts as listed when `listedMark` (empty: `quotedExe`) is anywhere in the
// file. AlreadyListed and NotTerminated leave `content` as it was.
ShortcutEdit AddShortcutEntry(std::string& content, std::string_view appName, std::string_view quotedExe,
                              std::string_view quotedStartDir, std::string_view icon, uint32_t appId,
                              std::string_view launchOptions = {}, std::string_view listedMark = {});

// How Steam starts the launcher from its entry: the program itself, or, for the Flatpak client
// (whose sandbox cannot see the launcher), `flatpak-spawn --host` inside the sandbox with the
// launcher's folder and path, which runs it on the host through the Flatpak portal. The host
// program gets the session's environment, not Steam's, so the entry hands it SteamGameId (the
// shortcut's game id) itself: the launcher knows that Steam started it.
enum class ShortcutStart { Direct, OnHost };
struct ShortcutCommand {
  std::string quotedExe, quotedStartDir, launchOptions;
  std::string listedMark;  // what an entry of this form for this launcher holds, and no other
};
ShortcutCommand MakeShortcutCommand(const std::filesystem::path& exePath, ShortcutStart start,
                                    std::string_view appName);

// The shortcuts file lists the launcher at `exePath` in the given form. False also when unreadable.
bool ListsLauncher(const std::filesystem::path& shortcutsFile, const std::filesystem::path& exePath,
                   ShortcutStart start, std::string_view appName);

// The backup kept beside a shortcuts file before the first change of each run.
std::filesystem::path ShortcutsBackupPath(const std::filesystem::path& shortcutsFile);

// Lists the launcher in the shortcuts file. True when it is listed afterwards (already, or added
// and written); false when the file was left as it was: unreadable, not well terminated, or the
// write (or the backup before it) failed. `appId` is set in every case, before the file is read.
// The file is replaced through a temporary in the same folder, so a reader (Steam) sees the old
// or the new file, never a mix.
bool AppendSteamShortcut(const std::filesystem::path& shortcutsFile, std::string_view appName,
                         const std::filesystem::path& exePath, const std::filesystem::path& iconPath, uint32_t& appId,
                         ShortcutStart start = ShortcutStart::Direct);

}  // namespace qm
