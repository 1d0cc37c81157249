/*
 * Reads, checks, writes and merges settings.ini, a file of "key=value" lines. ForEachSetting
 * splits the file into keys and values. LoadGameSettings runs it twice: the first pass fills the
 * graphics fields, which are then forced into their accepted sets, and the second fills the volume
 * and network fields, clamping as it goes. SettingsFileText turns a record back into ten CR LF
 * lines, which SaveGameSettings writes through WriteFileAtomic. SaveGameSettingsChange loads the
 * file as it is now, lays only the launcher's changed fields over it, and saves the result.
 */
#include "game/game_settings.h"

#include <fstream>
#include <limits>

#include "platform/fs.h"

namespace qm {

std::string_view NetModeWord(NetMode mode) {
  switch (mode) {
    case NetMode::Lockstep:
      return "lockstep";
    case NetMode::Rollback:
      return "rollback";
    default:
      return "smooth";
  }
}

std::string_view NetModeLabel(NetMode mode) {
  switch (mode) {
    case NetMode::Lockstep:
      return "Lockstep (Dolphin-style: waits, never rewinds)";
    case NetMode::Rollback:
      return "Rollback (lowest input lag)";
    default:
      return "Smooth (recommended)";
  }
}

// Worked example: "  +42xyz" skips the spaces, reads no minus, takes 4 and 2 and stops at 'x',
// giving 42. Digits stop adding once the value reaches kLimit (INT32_MAX + 1), and the value is
// then capped there. So "99999999999" gives INT32_MAX and "-99999999999" gives INT32_MIN, and the
// int64 never overflows.
int32_t ReadSettingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (value < kLimit) value = value * 10 + (text[i] - '0');
  if (value > kLimit) value = kLimit;
  if (negative) return int32_t(-value);
  return value >= kLimit ? std::numeric_limits<int32_t>::max() : int32_t(value);
}

namespace {

// Calls `apply(key, value)` for each "key=value" line; empty lines and lines without "=" are
// skipped, a CR before the LF is dropped. False when the file cannot be opened.
template <typename Apply>
bool ForEachSetting(const std::filesystem::path& file, Apply apply) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first "=" splits, so "gfx_backend=a=b" gives the value "a=b". Nothing is trimmed,
    // so "master = 50" has the key "master " and matches no setting.
    const size_t eq = line.find('=');
    if (line.empty() || eq == std::string::npos) continue;
    apply(std::string_view(line).substr(0, eq), std::string_view(line).substr(eq + 1));
  }
  return true;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Graphics fields are reset first, so a key missing from the file falls back to its default.
// Volume and network fields are never reset and keep the caller's values.
bool LoadGameSettings(const std::filesystem::path& root, GameSettings& settings, std::FILE* warnings) {
  const std::filesystem::path file = root / "settings.ini";
  const GameSettings defaults;
  settings.gfx_backend = defaults.gfx_backend;
  settings.gfx_msaa = defaults.gfx_msaa;
  settings.gfx_aniso = defaults.gfx_aniso;
  settings.gfx_vsync = defaults.gfx_vsync;
  settings.window_width = defaults.window_width;
  settings.window_height = defaults.window_height;

  const bool read = ForEachSetting(file, [&](std::string_view key, std::string_view value) {
    if (key == "gfx_backend")
      settings.gfx_backend = value;
    else if (key == "gfx_msaa")
      settings.gfx_msaa = ReadSettingNumber(value);
    else if (key == "gfx_aniso")
      settings.gfx_aniso = ReadSettingNumber(value);
    else if (key == "gfx_vsync")
      settings.gfx_vsync = value == "1";
    else if (key == "window_size" && !value.empty()) {
      // The width is read from the whole value, because ReadSettingNumber stops at the 'x'.
      // "1920x1080" gives 1920 and 1080, while "1920x" gives height 0, which the range check below
      // rejects.
      const size_t x = value.find('x');
      if (x != std::string_view::npos) {
        settings.window_width = ReadSettingNumber(value);
        settings.window_height = ReadSettingNumber(value.substr(x + 1));
      }
    }
  });

  // Values from 2 upward become 4 and values below 2 become 1: 2 and 8 give 4x, and 0 gives off.
  // Each replacement prints one line when `warnings` is not null.
  if (settings.gfx_msaa != 1 && settings.gfx_msaa != 4) {
    const bool four = settings.gfx_msaa >= 2;
    if (warnings)
      std::fprintf(warnings, "[gfx] gfx_msaa=%d is not supported (WebGPU: off or 4x), using %s\n",
                   int(settings.gfx_msaa), four ? "4x" : "off");
    settings.gfx_msaa = four ? 4 : 1;
  }
  const int32_t a = settings.gfx_aniso;
  if (a != 1 && a != 2 && a != 4 && a != 8 && a != 16) settings.gfx_aniso = 16;
  // Width and height fall back together, so a bad width never pairs with a kept height. 600x600
  // and 7681x4320 give 1280x720, while 7680x4320 is kept.
  if (settings.window_width < 640 || settings.window_width > 7680 || settings.window_height < 480 ||
      settings.window_height > 4320) {
    settings.window_width = defaults.window_width;
    settings.window_height = defaults.window_height;
  }

  ForEachSetting(file, [&](std::string_view key, std::string_view value) {
    // n is used only by the three volume keys: "150" gives 100, while "-5" and "abc" give 0.
    const int32_t n = Clamp(ReadSettingNumber(value), 0, 100);
    // Any net_mode text other than exactly "rollback" or "lockstep" gives Smooth, including "" and
    // "Rollback". net_delay is -1 only for exactly "auto"; otherwise its own number is clamped to
    // 1..8, so "0" and "AUTO" give 1 and "500" gives 8.
    if (key == "master")
      settings.master = n;
    else if (key == "music")
      settings.music = n;
    else if (key == "sfx")
      settings.sfx = n;
    else if (key == "net_mode")
      settings.net_mode = value == "rollback"   ? NetMode::Rollback
                          : value == "lockstep" ? NetMode::Lockstep
                                                : NetMode::Smooth;
    else if (key == "net_delay")
      settings.net_delay = value == "auto" ? -1 : Clamp(ReadSettingNumber(value), 1, 8);
  });
  return read;
}

// Ten lines in a fixed order, each ending in CR LF. Volumes are clamped on the way out, so a
// master of 250 is written as 100. Graphics fields and the window size go out as held, and a
// negative net_delay goes out as "auto".
std::string SettingsFileText(const GameSettings& s) {
  const auto n = [](int32_t v) { return std::to_string(v); };
  std::string text;
  // Stored values are always valid ones, whatever the caller left in the record.
  text += "master=" + n(Clamp(s.master, 0, 100)) + "\r\n";
  text += "music=" + n(Clamp(s.music, 0, 100)) + "\r\n";
  text += "sfx=" + n(Clamp(s.sfx, 0, 100)) + "\r\n";
  text += "net_mode=" + std::string(NetModeWord(s.net_mode)) + "\r\n";
  text += "net_delay=" + (s.net_delay < 0 ? std::string("auto") : n(s.net_delay)) + "\r\n";
  text += "gfx_backend=" + s.gfx_backend + "\r\n";
  text += "gfx_msaa=" + n(s.gfx_msaa) + "\r\n";
  text += "gfx_aniso=" + n(s.gfx_aniso) + "\r\n";
  text += std::string("gfx_vsync=") + (s.gfx_vsync ? "1" : "0") + "\r\n";
  text += "window_size=" + n(s.window_width) + "x" + n(s.window_height) + "\r\n";
  return text;
}

bool SaveGameSettings(const std::filesystem::path& root, const GameSettings& settings) {
  std::string error;
  return WriteFileAtomic(root / "settings.ini", SettingsFileText(settings), error);
}

bool SaveGameSettingsChange(const std::filesystem::path& root, GameSettings& settings, const GameSettings& before) {
  GameSettings now = before;  // a key missing from the file keeps the launcher's value, as at a load
  // A failed load has already reset the graphics fields to their defaults, so `now` is rebuilt
  // from `before` rather than kept half-reset.
  if (!LoadGameSettings(root, now, nullptr)) now = before;  // unreadable now (held, gone): nothing to keep
  // A field is taken from `settings` only when it differs from `before`. An unchanged field keeps
  // what the file holds now, so a value that both sides changed ends with the launcher's.
  const auto take = [](auto& target, const auto& edited, const auto& old) {
    if (!(edited == old)) target = edited;
  };
  take(now.master, settings.master, before.master);
  take(now.music, settings.music, before.music);
  take(now.sfx, settings.sfx, before.sfx);
  take(now.net_mode, settings.net_mode, before.net_mode);
  take(now.net_delay, settings.net_delay, before.net_delay);
  take(now.gfx_backend, settings.gfx_backend, before.gfx_backend);
  take(now.gfx_msaa, settings.gfx_msaa, before.gfx_msaa);
  take(now.gfx_aniso, settings.gfx_aniso, before.gfx_aniso);
  take(now.gfx_vsync, settings.gfx_vsync, before.gfx_vsync);
  // Width and height move as a pair, so a resolution is never half the file's and half the
  // launcher's.
  if (settings.window_width != before.window_width || settings.window_height != before.window_height) {
    now.window_width = settings.window_width;
    now.window_height = settings.window_height;
  }
  settings = now;
  return SaveGameSettings(root, settings);
}

}  // namespace qm
