// The log archive's filters on any line: the result is never longer than the line, holds no whole
// Steam ID, and the home folder filter leaves a line without the folder as it was and a line with
// it without one whole occurrence of it (the folder, with the user's name, as a path of its own;
// right behind the "~" of a replaced one it is a folder inside the home).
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
    if (home.empty() || line.find(home) == std::string_view::npos)
      FUZZ_CHECK(out == line);
    else
      FUZZ_CHECK(out.size() <= line.size());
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
