// The release server's answer, whatever a server or a proxy sends: strings are read inside the
// text, the installer chosen is one that was asked for, and "newer" is a strict order.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "update/release_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is a key, an asset text or a version; the rest is the body.
  const size_t cut = input.find('\n');
  const std::string_view head = input.substr(0, cut);
  const std::string_view body = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  for (const size_t start : {size_t(0), body.size() / 2, body.size()}) {
    size_t end = size_t(-1);
    const std::string value = qm::ReadJsonString(body, head, start, &end);
    if (value.empty())
      FUZZ_CHECK(end == size_t(-1) || end <= body.size());
    else
      FUZZ_CHECK(end <= body.size() && value.size() <= body.size());
  }

  for (const std::string_view suffix : {std::string_view(".exe"), std::string_view(".run")}) {
    std::string digest;
    const std::string url = qm::ChooseInstallerUrl(body, head, suffix, &digest);
    if (!url.empty()) {
      FUZZ_CHECK(url.find(head) != std::string::npos);
      FUZZ_CHECK(url.size() >= suffix.size() && url.compare(url.size() - suffix.size(), suffix.size(), suffix) == 0);
    }
    FUZZ_CHECK(digest.empty() || !url.empty());  // a digest only ever comes with its asset
    for (const char c : digest) FUZZ_CHECK(c < 'A' || c > 'F');
  }

  const std::string_view other = body.substr(0, body.find('\n'));
  qm::ParseVersion(head);
  FUZZ_CHECK(!qm::IsNewerVersion(head, head));
  FUZZ_CHECK(!(qm::IsNewerVersion(head, other) && qm::IsNewerVersion(other, head)));

  const std::string safe = qm::FileNameSafe(head);
  FUZZ_CHECK(safe.size() == head.size());
  for (const char c : safe) FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_');
  return 0;
}
