// The log archive's filters on any line: the online filter's result is never longer than the line
// and holds no whole Steam ID; the home folder filter leaves a line that holds neither the folder
// nor a path separator as it was, leaves no whole occurrence of the folder (the folder as a path of
// its own; right behind the "~" of a replaced one it is a folder inside the home), and no path
// component that is the user's name in any letter case.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "collect_logs/log_scrub.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string scrubbed = qm::ScrubLogLine(input);
  FUZZ_CHECK(scrubbed.size() <= input.size());
  FUZZ_CHECK(!HoldsSteamId(scrubbed));

  // The first line of the input is the home folder, the rest the log line.
  const size_t cut = input.find('\n');
  if (cut != std::string_view::npos) {
    const std::string_view home = input.substr(0, cut), line = input.substr(cut + 1);
    const std::string out = qm::ScrubHomeFolder(line, home);
    const size_t slash = home.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? home : home.substr(slash + 1);
    const auto lower = [](std::string_view text) {
      std::string folded(text);
      for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      return folded;
    };
    // The name is only ever replaced right behind a path separator.
    if (home.empty() ||
        (line.find(home) == std::string_view::npos && line.find_first_of("/\\") == std::string_view::npos))
      FUZZ_CHECK(out == line);
    // A plain name (letters, digits, '_') is gone as a path component, in any letter case.
    const bool plainName =
        name.size() >= 2 && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string_view::npos;
    if (plainName) {
      const std::string folded = lower(out);
      for (size_t at = folded.find(name); at != std::string::npos; at = folded.find(name, at + 1)) {
        const size_t end = at + name.size();
        const bool component =
            at > 0 && (folded[at - 1] == '/' || folded[at - 1] == '\\') &&
            (end == folded.size() ||
             !(std::isalnum(static_cast<unsigned char>(folded[end])) || folded[end] == '_' || folded[end] == '-' ||
               folded[end] == '.' || static_cast<unsigned char>(folded[end]) >= 0x80));
        FUZZ_CHECK(!component);
      }
    }
    // A home folder shaped as homes are (an absolute path, not ending in "/", no "~" in it) is gone
    // wherever it stood as a path of its own: nothing of a file name right before or after it.
    if (home.size() > 1 && home[0] == '/' && home.back() != '/' && home.find('~') == std::string_view::npos) {
      const auto namePart = [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
               c == '.' || c >= 0x80;
      };
      for (size_t at = out.find(home); at != std::string::npos; at = out.find(home, at + 1)) {
        const size_t end = at + home.size();
        FUZZ_CHECK((at > 0 && (namePart(out[at - 1]) || out[at - 1] == '~')) ||
                   (end < out.size() && namePart(out[end])));
      }
    }
  }
  return 0;
}
