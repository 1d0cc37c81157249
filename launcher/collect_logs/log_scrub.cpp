#include "collect_logs/log_scrub.h"

#include <cctype>

namespace qm {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The control lines tw_net logs after "-> ", and how many words after each marker stay.
struct Marker {
  std::string_view text;
  int wordsKept;
};
constexpr Marker kMarkers[] = {{"ME ", 1}, {"PEER ", 1}, {"WATCHER ", 1}, {"MEMBER ", 2}, {"LOBBY ", 3}};

// Keeps `words` space-separated words after `from`; a line whose words run out first stays whole.
std::string KeepWords(std::string_view line, size_t from, int words) {
  size_t cut = from;
  for (int k = 0; k < words; ++k) {
    const size_t space = line.find(' ', cut);
    if (space == std::string_view::npos) return std::string(line);
    cut = space + 1;
  }
  std::string kept(line.substr(0, cut));
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  return kept;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string ScrubLogLine(std::string_view input) {
  std::string line(input);
  // 1. Control lines sent to the launcher.
  if (const size_t arrow = line.find("-> "); arrow != std::string::npos) {
    const size_t at = arrow + 3;
    const std::string_view rest = std::string_view(line).substr(at);
    if (StartsWith(rest, "FRIEND ")) return {};
    for (const Marker& marker : kMarkers)
      if (StartsWith(rest, marker.text)) {
        line = KeepWords(line, at + marker.text.size(), marker.wordsKept);
        break;
      }
  }
  // 2. The sign-in line: the persona name goes. It runs to the last "(", the one before the Steam
  //    ID, since a name may hold parentheses itself.
  constexpr std::string_view kSignIn = "Steam running as ";
  if (const size_t phrase = line.find(kSignIn); phrase != std::string::npos) {
    const size_t from = phrase + kSignIn.size();
    const size_t bracket = line.rfind('(');
    if (bracket != std::string::npos && bracket >= from) line.erase(from, bracket - from);
  }
  // 3. Steam IDs: a 17-digit run beginning 7656119 keeps "id-" and its last four digits.
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size();) {
    if (!IsDigit(line[i])) {
      out += line[i++];
      continue;
    }
    size_t end = i;
    while (end < line.size() && IsDigit(line[end])) ++end;
    const std::string_view run = std::string_view(line).substr(i, end - i);
    if (run.size() == 17 && StartsWith(run, "7656119")) {
      out += "id-";
      out += run.substr(13);
    } else {
      out += run;
    }
    i = end;
  }
  return out;
}

namespace {

bool NamePart(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c >= 0x80; }

bool SameLetters(std::string_view text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

// The length of the user's name as a path component at `at` (in any letter case, or as Windows'
// short name: its first six letters, '~' and digits), 0 when none starts there.
size_t NameComponentAt(std::string_view text, size_t at, std::string_view name) {
  const auto ends = [&](size_t end) { return end == text.size() || !NamePart(text[end]); };
  // The short name first ("ALICE~1" begins with the whole of "Alice"): Windows makes it from the
  // name before its last dot, without spaces and dots, cut to six letters, then '~', digits and
  // the first three letters after the dot ("JOHNSM~1", "ALICE~1.COR").
  std::string shortName;
  const std::string_view stem = name.substr(0, name.find_last_of('.') == 0 ? name.size() : name.find_last_of('.'));
  for (char c : stem)
    if (c != ' ' && c != '.' && shortName.size() < 6) shortName += c;
  size_t end = at + shortName.size();
  if (!shortName.empty() && end < text.size() && SameLetters(text.substr(at, shortName.size()), shortName) &&
      text[end] == '~') {
    const size_t digits = ++end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > digits && end < text.size() && text[end] == '.') {
      const size_t extension = end + 1;
      size_t stop = extension;
      while (stop < text.size() && stop - extension < 3 && std::isalnum(static_cast<unsigned char>(text[stop]))) ++stop;
      if (stop > extension && ends(stop)) return stop - at;
    }
    if (end > digits && ends(end)) return end - at;
  }
  if (at + name.size() <= text.size() && SameLetters(text.substr(at, name.size()), name) && ends(at + name.size()))
    return name.size();
  return 0;
}

// The home folder's last component: the user's name ("/home/alice", "C:\Users\Alice").
std::string_view UserNameOf(std::string_view home) {
  const size_t slash = home.find_last_of("/\\");
  return slash == std::string_view::npos ? home : home.substr(slash + 1);
}

// The line with the home folder as a whole path replaced by "~".
std::string ReplaceHomePath(std::string_view line, std::string_view home) {
  std::string out;
  size_t from = 0;
  for (size_t at = line.find(home); at != std::string_view::npos; at = line.find(home, at + 1)) {
    const size_t end = at + home.size();
    // A whole path only: nothing of a name may come right before or after it.
    if ((end < line.size() && NamePart(line[end])) || (at > 0 && NamePart(line[at - 1]))) continue;
    out.append(line.substr(from, at - from));
    out += '~';
    from = end;
    at = end - 1;
  }
  out.append(line.substr(from));
  return out;
}

}  // namespace

std::string ScrubHomeFolder(std::string_view line, std::string_view home) {
  if (home.empty()) return std::string(line);
  std::string text = ReplaceHomePath(line, home);
  // Then the user's name wherever a path holds it: with forward slashes, Python's doubled
  // backslashes, another letter case, a short name, on removable media (/media/alice).
  const std::string_view name = UserNameOf(home);
  if (name.empty()) return text;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    out += text[i];
    if (text[i] == '/' || text[i] == '\\') {
      if (const size_t length = NameComponentAt(text, i + 1, name)) {
        out += "<user>";
        i += 1 + length;
        continue;
      }
    }
    ++i;
  }
  return out;
}

}  // namespace qm
