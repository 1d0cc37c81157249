// Adding the launcher to a shortcuts file of any content: the content is either left untouched or
// gains one entry spliced in before its last two bytes, with every byte it had kept in place, and a
// second run finds the entry and changes nothing. The file on disk, as Add to Steam writes it, ends
// as exactly that content, and a changed file's backup holds what it was.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "binary_vdf.h"
#include "fuzz_check.h"
#include "steam/shortcuts_file.h"
#include "temp_install.h"

namespace {

// The names of the entries in the document's first map (the shortcut list), when `file` is one
// whole binary VDF document that opens with a map; false otherwise.
bool ShortcutKeys(const std::string& file, std::vector<std::string>& keys) {
  if (file.empty() || file[0] != 0x00) return false;
  const size_t nameEnd = file.find('\0', 1);
  if (nameEnd == std::string::npos) return false;
  size_t pos = nameEnd + 1;
  return vdf::ReadMap(file, pos, 1, &keys) && vdf::ReadMap(file, pos, 0) && pos == file.size();
}

void CheckFile(const std::string& input, qm::ShortcutEdit edit, const std::string& edited) {
  const qm::test::TempInstall folder;  // removed with the input
  const std::filesystem::path file = folder.root() / "shortcuts.vdf";
  if (!input.empty()) std::ofstream(file, std::ios::binary) << input;  // an empty input: no file yet
  uint32_t appId = 0;
  const bool ok =
      qm::AppendSteamShortcut(file, "Quillmarch", "/opt/Quillmarch/launcher", "/opt/Quillmarch/icon.png", appId);
  FUZZ_CHECK(ok == (edit != qm::ShortcutEdit::NotTerminated));
  FUZZ_CHECK(qm::test::ReadAll(file) == (edit == qm::ShortcutEdit::Added ? edited : input));
  const std::filesystem::path backup = qm::ShortcutsBackupPath(file);
  FUZZ_CHECK(std::filesystem::exists(backup) == (edit == qm::ShortcutEdit::Added && !input.empty()));
  if (!input.empty() && edit == qm::ShortcutEdit::Added) FUZZ_CHECK(qm::test::ReadAll(backup) == input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string exe = "\"/opt/Quillmarch/launcher\"";
  std::string content = input;
  const qm::ShortcutEdit edit = qm::AddShortcutEntry(content, "Quillmarch", exe, "\"/opt/Quillmarch\"",
                                                     "/opt/Quillmarch/icon.png", qm::ShortcutAppId(exe, "Quillmarch"));
  CheckFile(input, edit, content);
  if (edit != qm::ShortcutEdit::Added) {
    FUZZ_CHECK(content == input);
    return 0;
  }
  FUZZ_CHECK(content.size() > input.size());
  // An empty file becomes the list with the one entry.
  const std::string list = input.empty() ? std::string("\0shortcuts\0\x08\x08", 13) : input;
  FUZZ_CHECK(content.compare(0, list.size() - 2, list, 0, list.size() - 2) == 0);
  FUZZ_CHECK(content.compare(content.size() - 2, 2, list, list.size() - 2, 2) == 0);
  // What was spliced in is one whole entry: its key, the launcher's fields, the tags, its end.
  const std::string entry = content.substr(list.size() - 2, content.size() - list.size());
  size_t digits = 1;
  while (digits < entry.size() && entry[digits] >= '0' && entry[digits] <= '9') ++digits;
  FUZZ_CHECK(entry[0] == '\0' && digits > 1 && digits < entry.size() && entry[digits] == '\0');
  // Its key is one the list did not use yet (Steam keeps one entry per key).
  std::vector<std::string> keys;
  if (ShortcutKeys(list, keys))
    for (const std::string& key : keys) FUZZ_CHECK(key != entry.substr(1, digits - 1));
  FUZZ_CHECK(entry.find(std::string("\x01"
                                    "Exe\0",
                                    5) +
                        exe + '\0') != std::string::npos);
  FUZZ_CHECK(entry.ends_with(std::string("\0tags\0\x08\x08", 8)));
  const std::string added = content;
  FUZZ_CHECK(qm::AddShortcutEntry(content, "Quillmarch", exe, "\"/opt/Quillmarch\"", "", 1) ==
             qm::ShortcutEdit::AlreadyListed);
  FUZZ_CHECK(content == added);
  return 0;
}
