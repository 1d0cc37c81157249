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

std::string ScrubHomeFolder(std::string_view line, std::string_view home) {
  if (home.empty()) return std::string(line);
  std::string out;
  size_t from = 0;
  for (size_t at = line.find(home); at != std::string_view::npos; at = line.find(home, at + 1)) {
    const size_t end = at + home.size();
    // A whole path only: nothing of a name may come right before or after it.
    const auto namePart = [](unsigned char c) {
      return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c >= 0x80;
    };
    if ((end < line.size() && namePart(line[end])) || (at > 0 && namePart(line[at - 1]))) continue;
    out.append(line.substr(from, at - from));
    out += '~';
    from = end;
    at = end - 1;
  }
  out.append(line.substr(from));
  return out;
}

}  // namespace qm
