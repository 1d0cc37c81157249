// Scanning of the release JSON as text: the server's answer is only ever searched for a few string
// values, never parsed whole. Every loop here moves forward, so a cut or hostile body ends it.
#include "update/release_scan.h"

#include <algorithm>
#include <utility>

namespace qm {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The bounds [start, end) of the innermost object around `at`, scanning from `from` (outside any
// object of the assets); strings are skipped, so braces inside them do not count.
std::pair<size_t, size_t> EnclosingObject(std::string_view body, size_t from, size_t at) {
  std::vector<size_t> open;
  size_t start = std::string_view::npos;
  for (size_t i = from; i < body.size(); ++i) {
    const char c = body[i];
    if (i == at) start = open.empty() ? from : open.back();
    if (c == '"') {
      for (++i; i < body.size() && body[i] != '"'; ++i)
        if (body[i] == '\\') ++i;
      if (i >= at && start == std::string_view::npos) start = open.empty() ? from : open.back();
    } else if (c == '{') {
      open.push_back(i);
    } else if (c == '}' && !open.empty()) {
      if (start != std::string_view::npos && open.back() == start) return {start, i};
      open.pop_back();
    }
  }
  return {start == std::string_view::npos ? from : start, body.size()};
}

// The "sha256:" digest in the object of the asset whose URL ends at `urlEnd`, in lower-case hex;
// empty when the asset has none.
std::string AssetDigest(std::string_view body, size_t assets, size_t urlEnd) {
  const auto [start, end] = EnclosingObject(body, assets, urlEnd);
  const std::string value = ReadJsonString(body.substr(0, end), "digest", start);
  if (value.rfind("sha256:", 0) != 0) return {};
  std::string hex;
  for (char c : value.substr(7)) hex.push_back(char(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
  return hex;
}

}  // namespace

std::string ReadJsonString(std::string_view text, std::string_view key, size_t start, size_t* end) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  const size_t at = start <= text.size() ? text.find(quoted, start) : std::string_view::npos;
  if (at == std::string_view::npos) return {};
  const size_t colon = text.find(':', at + quoted.size());
  if (colon == std::string_view::npos) return {};  // a body cut after the key: no value
  const size_t open = text.find('"', colon + 1);
  if (open == std::string_view::npos) return {};
  std::string value;
  size_t i = open + 1;
  for (; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\') {
      value += text[i];
      continue;
    }
    if (i + 1 >= text.size()) {  // a backslash as the last byte
      value += '\\';
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'n':
        value += '\n';
        break;
      case 'r':
        break;
      case 't':
        value += ' ';
        break;
      case 'u': {
        if (i + 4 >= text.size()) {
          value += 'u';
          break;
        }
        // Four hexadecimal digits; a digit that is none counts as 0, so a bad escape gives some
        // character and scanning goes on.
        int code = 0;
        for (int k = 1; k <= 4; ++k) code = code * 16 + std::max(0, HexValue(text[i + size_t(k)]));
        value += code < 128 ? char(code) : '?';
        i += 4;
        break;
      }
      default:
        value += c;
    }
  }
  if (end) *end = i;
  return value;
}

std::vector<uint32_t> ParseVersion(std::string_view text) {
  std::vector<uint32_t> parts;
  size_t i = 0;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  if (i == text.size()) return parts;
  for (;;) {
    uint32_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10 + uint32_t(text[i] - '0');
    parts.push_back(value);
    if (i + 1 >= text.size() || text[i] != '.' || !IsDigit(text[i + 1])) break;
    ++i;
  }
  return parts;
}

bool IsNewerVersion(std::string_view latest, std::string_view installed) {
  std::vector<uint32_t> a = ParseVersion(latest), b = ParseVersion(installed);
  const size_t n = std::max(a.size(), b.size());
  a.resize(n, 0);
  b.resize(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] > b[i];
  return false;
}

std::string ChooseInstallerUrl(std::string_view body, std::string_view assetText, std::string_view suffix,
                               std::string* digest) {
  const size_t assets = body.find("\"assets\"");
  if (assets == std::string_view::npos) return {};
  size_t position = assets;
  for (;;) {
    size_t end = position;
    std::string url = ReadJsonString(body, "browser_download_url", position, &end);
    if (url.empty()) return {};
    const bool fits = url.find(assetText) != std::string::npos && url.size() > suffix.size() &&
                      std::string_view(url).substr(url.size() - suffix.size()) == suffix;
    if (fits) {
      if (digest) *digest = AssetDigest(body, assets, end);
      return url;
    }
    if (end <= position) return {};  // no progress: a cut body
    position = end;
  }
}

std::string FileNameSafe(std::string_view tag) {
  std::string name(tag);
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '.' || c == '-' || c == '_')) c = '_';
  return name;
}

}  // namespace qm
