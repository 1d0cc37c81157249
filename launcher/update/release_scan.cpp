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

namespace {

// The pre-release part: after the numbers, a '-' and the text up to '+' or a space.
std::string_view PreReleaseOf(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  while (i < text.size() && (IsDigit(text[i]) || (text[i] == '.' && i + 1 < text.size() && IsDigit(text[i + 1])))) ++i;
  if (i >= text.size() || text[i] != '-') return {};
  const size_t start = i + 1, end = text.find_first_of("+ \t\r\n", start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

int CompareIdentifiers(std::string_view a, std::string_view b) {
  const bool numberA = !a.empty() && std::all_of(a.begin(), a.end(), IsDigit);
  const bool numberB = !b.empty() && std::all_of(b.begin(), b.end(), IsDigit);
  if (numberA && numberB) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros in semver
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (numberA != numberB) return numberA ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  std::vector<uint32_t> x = ParseVersion(a), y = ParseVersion(b);
  const size_t n = std::max(x.size(), y.size());
  x.resize(n, 0);
  y.resize(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  std::string_view p = PreReleaseOf(a), q = PreReleaseOf(b);
  if (p.empty() || q.empty()) return p.empty() == q.empty() ? 0 : p.empty() ? 1 : -1;
  while (!p.empty() && !q.empty()) {
    const size_t dp = p.find('.'), dq = q.find('.');
    const int order = CompareIdentifiers(p.substr(0, dp), q.substr(0, dq));
    if (order != 0) return order;
    p = dp == std::string_view::npos ? std::string_view() : p.substr(dp + 1);
    q = dq == std::string_view::npos ? std::string_view() : q.substr(dq + 1);
  }
  return p.empty() == q.empty() ? 0 : p.empty() ? -1 : 1;  // fewer identifiers come first
}

bool IsNewerVersion(std::string_view latest, std::string_view installed) {
  return !ParseVersion(latest).empty() && CompareVersions(latest, installed) > 0;
}

bool IsPreRelease(std::string_view version) { return !PreReleaseOf(version).empty(); }

bool OffersUpdate(std::string_view latest, std::string_view installed) {
  return IsNewerVersion(latest, installed) && (!IsPreRelease(latest) || IsPreRelease(installed));
}

int64_t RetryAfterSeconds(std::string_view text, int64_t now) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return -1;
  if (std::all_of(text.begin(), text.end(), IsDigit)) {
    int64_t seconds = 0;
    for (char c : text) seconds = std::min<int64_t>(seconds * 10 + (c - '0'), 366LL * 86400);
    return seconds;
  }
  // An IMF date: "Sun, 06 Nov 1994 08:49:37 GMT".
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const size_t comma = text.find(", ");
  if (comma == std::string_view::npos || text.size() < comma + 22) return -1;
  const std::string_view date = text.substr(comma + 2);
  auto number = [&](size_t at, size_t count) {
    int64_t value = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (!IsDigit(date[i])) return int64_t(-1);
      value = value * 10 + (date[i] - '0');
    }
    return value;
  };
  const size_t month = kMonths.find(date.substr(3, 3));
  const int64_t day = number(0, 2), year = number(7, 4), hour = number(12, 2), minute = number(15, 2),
                second = number(18, 2);
  if (month == std::string_view::npos || month % 3 != 0 || day < 1 || year < 1970 || hour < 0 || minute < 0 ||
      second < 0)
    return -1;
  // Days since 1970 of a civil date (the proleptic Gregorian calendar).
  const int64_t m = int64_t(month / 3) + 1, y = year - (m <= 2 ? 1 : 0);
  const int64_t era = y / 400, yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t at = (era * 146097 + dayOfEra - 719468) * 86400 + hour * 3600 + minute * 60 + second;
  return std::clamp<int64_t>(at - now, 0, 366LL * 86400);
}

namespace {

// The first "browser_download_url", in document order after the quoted key "assets", for which
// `fits` holds; empty for none. `urlEnd` receives where that URL ends, `assetsAt` the key's place.
template <typename Fits>
std::string FindAssetUrl(std::string_view body, Fits fits, size_t* assetsAt = nullptr, size_t* urlEnd = nullptr) {
  const size_t assets = body.find("\"assets\"");
  if (assets == std::string_view::npos) return {};
  if (assetsAt) *assetsAt = assets;
  size_t position = assets;
  for (;;) {
    size_t end = position;
    std::string url = ReadJsonString(body, "browser_download_url", position, &end);
    if (url.empty()) return {};
    if (fits(url)) {
      if (urlEnd) *urlEnd = end;
      return url;
    }
    if (end <= position) return {};  // no progress: a cut body
    position = end;
  }
}

}  // namespace

std::string ChooseInstallerUrl(std::string_view body, std::string_view assetText, std::string_view suffix,
                               std::string* digest) {
  size_t assets = 0, end = 0;
  std::string url = FindAssetUrl(
      body,
      [&](const std::string& candidate) {
        return candidate.find(assetText) != std::string::npos && candidate.size() > suffix.size() &&
               std::string_view(candidate).substr(candidate.size() - suffix.size()) == suffix;
      },
      &assets, &end);
  if (!url.empty() && digest) *digest = AssetDigest(body, assets, end);
  return url;
}

std::string ChooseSignatureUrl(std::string_view body, std::string_view installerUrl) {
  if (installerUrl.empty()) return {};
  const std::string wanted = std::string(installerUrl) + ".minisig";
  return FindAssetUrl(body, [&](const std::string& candidate) { return candidate == wanted; });
}

std::string FileNameSafe(std::string_view tag) {
  std::string name(tag);
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '.' || c == '-' || c == '_')) c = '_';
  return name;
}

}  // namespace qm
