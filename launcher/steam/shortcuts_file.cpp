#include "steam/shortcuts_file.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/paths.h"
#include "platform/fs.h"

namespace qm {

namespace {

// The 13 bytes a missing or empty file stands for: the map "shortcuts" with no entries, and the
// end of the file's outer level.
constexpr std::string_view kSkeleton{"\x00shortcuts\x00\x08\x08", 13};

void PutString(std::string& out, std::string_view key, std::string_view value) {
  out += '\x01';
  out += key;
  out += '\0';
  out += value;
  out += '\0';
}

void PutInt(std::string& out, std::string_view key, uint32_t value) {
  out += '\x02';
  out += key;
  out += '\0';
  for (int i = 0; i < 4; ++i) out += char((value >> (8 * i)) & 0xFF);
}

size_t CountAppNameFields(std::string_view content) {
  std::string lower(content);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  constexpr std::string_view kField{
      "\x01"
      "appname\x00",
      9};
  size_t count = 0;
  for (size_t at = lower.find(kField); at != std::string::npos; at = lower.find(kField, at + 1)) ++count;
  return count;
}

// An entry keyed `key` is in the content: its map node (type 0x00, the key, 0x00) stands right
// after the "shortcuts" key or after the end byte of the entry before it. A string or number
// that happens to look the same only makes the caller pick a higher key, which is harmless.
bool HasEntryKey(std::string_view content, const std::string& key) {
  std::string node(key.size() + 2, '\0');
  key.copy(node.data() + 1, key.size());
  for (size_t at = content.find(node, 1); at != std::string::npos; at = content.find(node, at + 1))
    if (content[at - 1] == '\0' || content[at - 1] == '\x08') return true;
  return false;
}

// The text in double quotes (appended piece by piece: GCC 12 warns wrongly on "\"" + text + "\"").
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

// Reads the whole file. `missing` when there is nothing at the path; false when something is
// there that cannot be read (a folder, no permission).
bool ReadWhole(const std::filesystem::path& path, std::string& content, bool& missing) {
  content.clear();
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  missing = status.type() == std::filesystem::file_type::not_found;
  if (missing) return true;
  if (ec || status.type() != std::filesystem::file_type::regular) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

uint32_t ShortcutAppId(std::string_view quotedExe, std::string_view appName) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(quotedExe.data()), uInt(quotedExe.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(appName.data()), uInt(appName.size()));
  return uint32_t(crc) | 0x80000000u;
}

ShortcutEdit AddShortcutEntry(std::string& content, std::string_view appName, std::string_view quotedExe,
                              std::string_view quotedStartDir, std::string_view icon, uint32_t appId,
                              std::string_view launchOptions, std::string_view listedMark) {
  const std::string_view base = content.empty() ? kSkeleton : std::string_view(content);
  if (base.find(listedMark.empty() ? quotedExe : listedMark) != std::string_view::npos)
    return ShortcutEdit::AlreadyListed;
  if (base.size() < 2 || base.substr(base.size() - 2) != "\x08\x08") return ShortcutEdit::NotTerminated;

  // The next index is the number of entries; where an entry was removed by hand that key may
  // still be taken ("0", "1", "3" count three), and a reader mapping keys to entries would then
  // lose one of the two, so the key steps up to a free one.
  size_t index = CountAppNameFields(base);
  while (HasEntryKey(base, std::to_string(index))) ++index;

  std::string entry;
  entry += '\0';
  entry += std::to_string(index);
  entry += '\0';
  PutInt(entry, "appid", appId);
  PutString(entry, "AppName", appName);
  PutString(entry, "Exe", quotedExe);
  PutString(entry, "StartDir", quotedStartDir);
  PutString(entry, "icon", icon);
  PutString(entry, "ShortcutPath", "");
  PutString(entry, "LaunchOptions", launchOptions);
  PutInt(entry, "IsHidden", 0);
  PutInt(entry, "AllowDesktopConfig", 1);
  PutInt(entry, "AllowOverlay", 1);
  PutInt(entry, "OpenVR", 0);
  PutInt(entry, "Devkit", 0);
  PutString(entry, "DevkitGameID", "");
  PutInt(entry, "DevkitOverrideAppID", 0);
  PutInt(entry, "LastPlayTime", 0);
  PutString(entry, "FlatpakAppID", "");
  entry += std::string_view("\x00tags\x00\x08", 7);
  entry += '\x08';

  std::string result(base.substr(0, base.size() - 2));
  result += entry;
  result += "\x08\x08";
  content = std::move(result);
  return ShortcutEdit::Added;
}

std::filesystem::path ShortcutsBackupPath(const std::filesystem::path& shortcutsFile) {
  std::filesystem::path backup = shortcutsFile;
  backup += ".quillmarch.bak";
  return backup;
}

ShortcutCommand MakeShortcutCommand(const std::filesystem::path& exePath, ShortcutStart start,
                                    std::string_view appName) {
  const std::string exe = Quoted(PathUtf8(exePath)), folder = Quoted(PathUtf8(exePath.parent_path()));
  if (start == ShortcutStart::Direct) return {exe, folder, "", exe};
  // flatpak-spawn is in every Flatpak runtime, so in the client's sandbox; /usr/bin is there too.
  // A shortcut's game id is its app id in the upper half, with 0x02000000 marking a shortcut.
  const std::string spawn = "\"/usr/bin/flatpak-spawn\"";
  const uint64_t gameId = (uint64_t(ShortcutAppId(spawn, appName)) << 32) | 0x02000000u;
  std::string options = "--host --env=SteamGameId=" + std::to_string(gameId) + " --directory " + folder + " " + exe;
  return {spawn, "\"/usr/bin\"", options, options};
}

bool ListsLauncher(const std::filesystem::path& shortcutsFile, const std::filesystem::path& exePath,
                   ShortcutStart start, std::string_view appName) {
  std::string content;
  bool missing = false;
  return ReadWhole(shortcutsFile, content, missing) && !missing &&
         content.find(MakeShortcutCommand(exePath, start, appName).listedMark) != std::string::npos;
}

bool AppendSteamShortcut(const std::filesystem::path& shortcutsFile, std::string_view appName,
                         const std::filesystem::path& exePath, const std::filesystem::path& iconPath, uint32_t& appId,
                         ShortcutStart start) {
  const ShortcutCommand command = MakeShortcutCommand(exePath, start, appName);
  appId = ShortcutAppId(command.quotedExe, appName);

  std::string content;
  bool missing = false;
  if (!ReadWhole(shortcutsFile, content, missing)) return false;  // there, but unreadable: left alone
  const std::string original = content;
  const ShortcutEdit edit =
      AddShortcutEntry(content, appName, command.quotedExe, command.quotedStartDir, PathUtf8(iconPath), appId,
                       command.launchOptions, Quoted(PathUtf8(exePath)));
  if (edit == ShortcutEdit::AlreadyListed) return true;
  if (edit == ShortcutEdit::NotTerminated) return false;

  std::string error;
  if (!CreateFolders(shortcutsFile.parent_path(), error)) return false;
  // The file as it was, kept once per run before it changes: the user's shortcuts survive even a
  // fault of ours in the new content.
  if (!missing && !WriteFileAtomic(ShortcutsBackupPath(shortcutsFile), original, error)) return false;
  return WriteFileAtomic(shortcutsFile, content, error);
}

}  // namespace qm
