// Adding the launcher to a shortcuts file of any content: the content is either left untouched or
// gains one entry spliced in before its last two bytes, with every byte it had kept in place, and a
// second run finds the entry and changes nothing.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "steam/shortcuts_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string exe = "\"/opt/Quillmarch/launcher\"";
  std::string content = input;
  const qm::ShortcutEdit edit = qm::AddShortcutEntry(content, "Quillmarch", exe, "\"/opt/Quillmarch\"",
                                                     "/opt/Quillmarch/icon.png", qm::ShortcutAppId(exe, "Quillmarch"));
  if (edit != qm::ShortcutEdit::Added) {
    FUZZ_CHECK(content == input);
    return 0;
  }
  FUZZ_CHECK(content.size() > input.size());
  if (!input.empty()) {
    FUZZ_CHECK(content.compare(0, input.size() - 2, input, 0, input.size() - 2) == 0);
    FUZZ_CHECK(content.compare(content.size() - 2, 2, input, input.size() - 2, 2) == 0);
  }
  const std::string added = content;
  FUZZ_CHECK(qm::AddShortcutEntry(content, "Quillmarch", exe, "\"/opt/Quillmarch\"", "", 1) ==
             qm::ShortcutEdit::AlreadyListed);
  FUZZ_CHECK(content == added);
  return 0;
}
