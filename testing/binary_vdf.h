// Steam's binary VDF format (shortcuts.vdf), read for test equipment: the stand-in Steam client
// checks the files it loads, the shortcut fuzz target lists a file's entries. Each entry is a type
// byte, a NUL-terminated name and a value: 0x00 a map (entries up to 0x08), 0x01 a NUL-terminated
// string, 0x02 and 0x03 four bytes, 0x07 eight; 0x08 ends a map.
#pragma once

#include <string>
#include <vector>

namespace vdf {

// Reads one map body from `pos` through its closing 0x08 (false when the text is not one); with
// `mapNames`, keeps the name of every map directly in it.
inline bool ReadMap(const std::string& d, size_t& pos, int depth, std::vector<std::string>* mapNames = nullptr) {
  while (pos < d.size()) {
    const char type = d[pos++];
    if (type == 0x08) return true;
    size_t end = d.find('\0', pos);  // the entry's name
    if (end == std::string::npos) return false;
    if (mapNames && type == 0x00) mapNames->push_back(d.substr(pos, end - pos));
    pos = end + 1;
    if (type == 0x00) {
      if (depth > 32 || !ReadMap(d, pos, depth + 1)) return false;
    } else if (type == 0x01) {
      end = d.find('\0', pos);
      if (end == std::string::npos) return false;
      pos = end + 1;
    } else if (type == 0x02 || type == 0x03 || type == 0x07) {
      const size_t width = type == 0x07 ? 8 : 4;
      if (d.size() - pos < width) return false;
      pos += width;
    } else {
      return false;
    }
  }
  return false;
}

// `d` is one whole document: one map body to its last byte.
inline bool IsDocument(const std::string& d) {
  size_t pos = 0;
  return ReadMap(d, pos, 0) && pos == d.size();
}

}  // namespace vdf
