/*
 * Tests the settings code on real files in a temporary install. Load writes a file's text, loads
 * it over a given record and returns the warning text captured in a temporary stream. Table tests
 * check how each value is parsed and validated. Further tests check the exact text written, and
 * behaviour with huge files, read-only files, a directory or a link in the file's place. The last
 * test checks the merge SaveGameSettingsChange makes with a file the game changed after the
 * launcher read it.
 */
#include "game/game_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "temp_install.h"

namespace qm {
namespace {

using test::TempInstall;

// Loads `file` into settings that start from `start`, returning what was printed as a warning.
std::string Load(const std::string& file, GameSettings& settings) {
  TempInstall install;
  install.Write("settings.ini", file);
  // Warnings go to a std::tmpfile so the exact printed text can be compared. The stream is rewound
  // before it is read back and closed afterwards.
  std::FILE* warnings = std::tmpfile();
  LoadGameSettings(install.root(), settings, warnings);
  std::rewind(warnings);
  std::string printed;
  for (int c; (c = std::fgetc(warnings)) != EOF;) printed.push_back(char(c));
  std::fclose(warnings);
  return printed;
}

// Holds one file text, a predicate over the loaded record, and a label printed when the predicate
// fails.
struct SettingCase {
  const char* file;
  std::function<bool(const GameSettings&)> holds;
  const char* what;
};

// Traces: "1920x" reads width 1920 and height 0, which fails the range check, so both fall back to
// 1280x720. The twenty-digit width saturates to INT32_MAX and fails the same way. "[gfx]" has no
// "=" and is skipped, leaving the next line to apply.
TEST(GameSettings, ValidatesEveryValue) {
  const SettingCase cases[] = {
      {"window_size=1920x1080\n", [](auto& s) { return s.window_width == 1920 && s.window_height == 1080; }, "kept"},
      {"window_size=1920\n", [](auto& s) { return s.window_width == 1280 && s.window_height == 720; }, "no x"},
      {"window_size=600x600\n", [](auto& s) { return s.window_width == 1280 && s.window_height == 720; }, "too small"},
      {"window_size=7680x4320\n", [](auto& s) { return s.window_width == 7680 && s.window_height == 4320; }, "largest"},
      {"window_size=7681x4320\n", [](auto& s) { return s.window_width == 1280 && s.window_height == 720; }, "too wide"},
      {"window_size=1920x\n", [](auto& s) { return s.window_width == 1280 && s.window_height == 720; }, "no height"},
      {"window_size=99999999999999999999x1080\n", [](auto& s) { return s.window_width == 1280; }, "overflow"},
      {"gfx_aniso=3\n", [](auto& s) { return s.gfx_aniso == 16; }, "aniso 3"},
      {"gfx_aniso=32\n", [](auto& s) { return s.gfx_aniso == 16; }, "aniso 32"},
      {"gfx_aniso=0\n", [](auto& s) { return s.gfx_aniso == 16; }, "aniso 0"},
      {"gfx_aniso=2\n", [](auto& s) { return s.gfx_aniso == 2; }, "aniso 2"},
      {"gfx_vsync=true\n", [](auto& s) { return !s.gfx_vsync; }, "vsync word"},
      {"gfx_vsync=1\r\n", [](auto& s) { return s.gfx_vsync; }, "vsync CR LF"},
      {"master=150\nmusic=-5\nsfx=abc\n", [](auto& s) { return s.master == 100 && s.music == 0 && s.sfx == 0; },
       "volumes"},
      {"master=  +42xyz\n", [](auto& s) { return s.master == 42; }, "number prefix"},
      {"net_delay=0\n", [](auto& s) { return s.net_delay == 1; }, "delay 0"},
      {"net_delay=12\n", [](auto& s) { return s.net_delay == 8; }, "delay 12"},
      {"net_delay=AUTO\n", [](auto& s) { return s.net_delay == 1; }, "delay AUTO"},
      {"net_delay=auto\n", [](auto& s) { return s.net_delay == -1; }, "delay auto"},
      {"net_delay=500\n", [](auto& s) { return s.net_delay == 8; }, "delay not clamped to 100 first"},
      {"net_mode=rollback\n", [](auto& s) { return s.net_mode == NetMode::Rollback; }, "rollback"},
      {"net_mode=lockstep\n", [](auto& s) { return s.net_mode == NetMode::Lockstep; }, "lockstep"},
      {"net_mode=Rollback\n", [](auto& s) { return s.net_mode == NetMode::Smooth; }, "capital R"},
      {"net_mode=\n", [](auto& s) { return s.net_mode == NetMode::Smooth; }, "empty mode"},
      {"gfx_backend=opengl\n", [](auto& s) { return s.gfx_backend == "opengl"; }, "unknown backend kept"},
      {"gfx_backend=a=b\n", [](auto& s) { return s.gfx_backend == "a=b"; }, "value with ="},
      {"master = 50\n", [](auto& s) { return s.master == 100; }, "spaces around ="},
      {"master=10\nmaster=20\n", [](auto& s) { return s.master == 20; }, "last wins"},
      {"[gfx]\ngfx_vsync=1\n", [](auto& s) { return s.gfx_vsync && s.master == 100 && s.gfx_aniso == 16; }, "header"},
  };
  // Each case starts from a default record, so a predicate that checks a default (master 100,
  // aniso 16) sees only what the file changed.
  for (const SettingCase& c : cases) {
    GameSettings settings;
    Load(c.file, settings);
    EXPECT_TRUE(c.holds(settings)) << c.what << ": " << c.file;
  }
}

// gfx_msaa becomes 4 from 2 upward and 1 below 2, with one warning line. The supported values, 1
// and 4, print nothing.
TEST(GameSettings, UnsupportedMsaaIsReplacedWithAWarning) {
  struct Case {
    const char* file;
    int32_t msaa;
    const char* warning;
  } cases[] = {
      {"gfx_msaa=2\n", 4, "[gfx] gfx_msaa=2 is not supported (WebGPU: off or 4x), using 4x\n"},
      {"gfx_msaa=0\n", 1, "[gfx] gfx_msaa=0 is not supported (WebGPU: off or 4x), using off\n"},
      {"gfx_msaa=8\n", 4, "[gfx] gfx_msaa=8 is not supported (WebGPU: off or 4x), using 4x\n"},
      {"gfx_msaa=4\n", 4, ""},
      {"gfx_msaa=1\n", 1, ""},
  };
  for (const Case& c : cases) {
    GameSettings settings;
    EXPECT_EQ(Load(c.file, settings), c.warning);
    EXPECT_EQ(settings.gfx_msaa, c.msaa) << c.file;
  }
}

// master stays at 40 because volumes are not reset, while vsync and width go back to their
// defaults because graphics fields are.
TEST(GameSettings, MissingKeysResetGraphicsButKeepVolumes) {
  GameSettings settings;
  settings.master = 40;
  settings.gfx_vsync = true;
  settings.window_width = 1920;
  Load("music=70\n", settings);
  EXPECT_EQ(settings.master, 40);
  EXPECT_EQ(settings.music, 70);
  EXPECT_FALSE(settings.gfx_vsync);
  EXPECT_EQ(settings.window_width, 1280);

  // Even when the file cannot be opened, the graphics reset has already happened, so vsync goes
  // back to false and master keeps 40.
  TempInstall empty;  // no file at all
  settings.gfx_vsync = true;
  LoadGameSettings(empty.root(), settings, nullptr);
  EXPECT_FALSE(settings.gfx_vsync);
  EXPECT_EQ(settings.master, 40);
}

// First the default record's full text, then a record with changed volume, network, backend, vsync
// and size fields, compared exactly, CR LF ends included.
TEST(GameSettings, WritesTheTenLinesExactly) {
  TempInstall install;
  GameSettings settings;
  ASSERT_TRUE(SaveGameSettings(install.root(), settings));
  EXPECT_EQ(test::ReadAll(install.root() / "settings.ini"),
            "master=100\r\nmusic=100\r\nsfx=100\r\nnet_mode=smooth\r\nnet_delay=auto\r\ngfx_backend=auto\r\n"
            "gfx_msaa=1\r\ngfx_aniso=16\r\ngfx_vsync=0\r\nwindow_size=1280x720\r\n");
  settings.master = 40;
  settings.net_mode = NetMode::Lockstep;
  settings.net_delay = 3;
  settings.gfx_backend = "opengl";
  settings.gfx_vsync = true;
  settings.window_width = 1920;
  settings.window_height = 1080;
  EXPECT_EQ(SettingsFileText(settings),
            "master=40\r\nmusic=100\r\nsfx=100\r\nnet_mode=lockstep\r\nnet_delay=3\r\ngfx_backend=opengl\r\n"
            "gfx_msaa=1\r\ngfx_aniso=16\r\ngfx_vsync=1\r\nwindow_size=1920x1080\r\n");
}

TEST(GameSettings, HugeBinaryAndUnwritableFilesAreHarmless) {
  // 50 MB of bytes computed from each index, followed by one valid line after a line feed. That
  // line must still apply, and msaa and the window width must still end in their accepted ranges.
  std::string noise(50 * 1024 * 1024, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 11);
  GameSettings settings;
  Load(noise + "\nmaster=7\n", settings);
  EXPECT_EQ(settings.master, 7);
  EXPECT_TRUE(settings.gfx_msaa == 1 || settings.gfx_msaa == 4);
  EXPECT_GE(settings.window_width, 640);

  TempInstall install;
  // A directory named settings.ini makes the write fail.
  install.MakeDir("settings.ini");  // cannot be replaced by a file
  settings.master = 55;
  EXPECT_FALSE(SaveGameSettings(install.root(), settings));
  // A failed save leaves the caller's in-memory record as it was.
  EXPECT_EQ(settings.master, 55);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install.root()), {}), 1);  // no temporary left
}

// settings.ini and launcher.ini share this write: a read-only file keeps its contents, and a
// link stays a link whose target gets the new contents.
TEST(GameSettings, ReadOnlyFileIsKeptAndALinkIsWrittenThrough) {
  namespace fs = std::filesystem;
  TempInstall install;
  const fs::path file = install.Write("settings.ini", "master=30\r\n");
  // Without write permission the save must fail, the file must keep its text, and no other entry
  // may appear in the folder.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  GameSettings settings;
  settings.master = 80;
  EXPECT_FALSE(SaveGameSettings(install.root(), settings));
  EXPECT_EQ(test::ReadAll(file), "master=30\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(install.root()), {}), 1);  // no temporary left

  TempInstall linked;
  const fs::path real = linked.Write("elsewhere/real.ini", "master=30\r\n");
  std::error_code ec;
  // The link's target is relative to the link's folder. Where links cannot be created, the rest of
  // the test is skipped.
  fs::create_symlink("elsewhere/real.ini", linked.root() / "settings.ini", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  settings.master = 250;  // clamped on the way out
  EXPECT_TRUE(SaveGameSettings(linked.root(), settings));
  EXPECT_TRUE(fs::is_symlink(linked.root() / "settings.ini"));
  // The first 12 characters, "master=100\r\n", show that 250 was clamped and that the text reached
  // the target through the link.
  EXPECT_EQ(test::ReadAll(real).substr(0, 12), "master=100\r\n");
}

// A change saved from the launcher lands on what the file holds now: the game may have changed
// other values since the launcher read it.
TEST(GameSettings, AChangeIsSavedOverWhatTheFileHoldsNow) {
  // `read` is what the launcher loaded earlier. Each case rewrites the file as the game might
  // have, edits a copy of `read`, and saves only that edit.
  TempInstall install;
  GameSettings read;
  read.music = 70;
  read.gfx_vsync = false;
  read.window_width = 1600;
  read.window_height = 900;
  // Trace of the first case: the file holds master 40 and music 70. Loading it over `read` resets
  // vsync and the size to their defaults, then the launcher's changed vsync is laid on. The result
  // is master=40, music=70, gfx_vsync=1 and window_size=1280x720.
  struct Case {
    const char* name;
    const char* fileNow;  // written by the game after the launcher read `read`
    std::function<void(GameSettings&)> edit;
    std::vector<std::string> lines;  // that the file must then hold
  } cases[] = {
      {"another value changed by the game",
       "master=40\r\nmusic=70\r\n",
       [](GameSettings& s) { s.gfx_vsync = true; },
       {"master=40", "music=70", "gfx_vsync=1"}},
      {"the same value changed by both: the launcher's last",
       "music=10\r\n",
       [](GameSettings& s) { s.music = 90; },
       {"music=90"}},
      {"a key the game dropped keeps the launcher's value",
       "gfx_vsync=1\r\n",
       [](GameSettings& s) { s.sfx = 5; },
       {"music=70", "sfx=5", "gfx_vsync=1"}},
      {"the file gone meanwhile: the launcher's values stay",
       nullptr,
       [](GameSettings& s) { s.sfx = 5; },
       {"music=70", "sfx=5", "window_size=1600x900"}},
      {"a resolution",
       "net_delay=3\r\n",
       [](GameSettings& s) {
         s.window_width = 1920;
         s.window_height = 1080;
       },
       {"net_delay=3", "window_size=1920x1080"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed first so one case's file never feeds the next. With no file the load
    // fails, `now` becomes `read` again, and window_size=1600x900 survives.
    std::filesystem::remove(install.root() / "settings.ini");
    if (c.fileNow) install.Write("settings.ini", c.fileNow);
    GameSettings settings = read;
    c.edit(settings);
    EXPECT_TRUE(SaveGameSettingsChange(install.root(), settings, read));
    const std::string text = test::ReadAll(install.root() / "settings.ini");
    for (const std::string& line : c.lines)
      EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << line << "\n" << text;
    // The record left in `settings` after the save equals the text that was written.
    EXPECT_EQ(text, SettingsFileText(settings));  // the window shows what the file holds
  }
}

}  // namespace
}  // namespace qm
