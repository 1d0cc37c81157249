// A check for fuzz targets that holds in every build (assert is gone from release builds): a broken
// property prints what broke and aborts, which libFuzzer and the replay both report as a crash.
#pragma once
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

#include <string_view>

// True when `text` holds a whole Steam ID: a run of exactly 17 digits beginning 7656119.
inline bool HoldsSteamId(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end - i == 17 && text.substr(i, 7) == "7656119") return true;
    i = end;
  }
  return false;
}
