// The shortcuts file: the entry's bytes, the index rules, what is left alone and the backup.
#include "steam/shortcuts_file.h"

#include <gtest/gtest.h>

#include "core/paths.h"
#include "temp_install.h"

namespace qm {
namespace {

using namespace std::string_literals;
using test::TempInstall;

// One entry as Steam's format writes it, spelled out field by field.
std::string Entry(const std::string& key, uint32_t id, const std::string& name, const std::string& exe,
                  const std::string& dir, const std::string& icon) {
  // The id's four bytes go lowest first, the same order PutInt writes, so 0x83fa0734 becomes 0x34,
  // 0x07, 0xfa, 0x83.
  std::string idBytes;
  for (int i = 0; i < 4; ++i) idBytes += char((id >> (8 * i)) & 0xFF);
  // A map node (0x00, key, 0x00) comes first, then every field in the exact order AddShortcutEntry
  // writes it. The empty "tags" map closes with its own 0x08 and the entry with one more. The s
  // suffix keeps the zero bytes that a plain literal would stop at.
  return "\x00"s + key + "\x00"s +
         "\x02"
         "appid\x00"s +
         idBytes +
         "\x01"
         "AppName\x00"s +
         name + "\x00"s +
         "\x01"
         "Exe\x00"s +
         exe + "\x00"s +
         "\x01"
         "StartDir\x00"s +
         dir + "\x00"s +
         "\x01"
         "icon\x00"s +
         icon + "\x00"s +
         "\x01"
         "ShortcutPath\x00\x00"s +
         "\x01"
         "LaunchOptions\x00\x00"s +
         "\x02"
         "IsHidden\x00\x00\x00\x00\x00"s +
         "\x02"
         "AllowDesktopConfig\x00\x01\x00\x00\x00"s +
         "\x02"
         "AllowOverlay\x00\x01\x00\x00\x00"s +
         "\x02"
         "OpenVR\x00\x00\x00\x00\x00"s +
         "\x02"
         "Devkit\x00\x00\x00\x00\x00"s +
         "\x01"
         "DevkitGameID\x00\x00"s +
         "\x02"
         "DevkitOverrideAppID\x00\x00\x00\x00\x00"s +
         "\x02"
         "LastPlayTime\x00\x00\x00\x00\x00"s +
         "\x01"
         "FlatpakAppID\x00\x00"s +
         "\x00tags\x00\x08"s + "\x08"s;
}

// A file with entries under the given keys, their name fields spelled `nameKey`.
std::string FileWith(std::initializer_list<const char*> keys, const std::string& nameKey = "AppName") {
  // Each entry holds only a name field and an Exe. That is all the key counting and the listed
  // check look at. Every Exe is "/games/<key>", so none matches the "/x" the tests add.
  std::string content = "\x00shortcuts\x00"s;
  for (const char* key : keys)
    content += "\x00"s + key + "\x00\x01"s + nameKey + "\x00Game "s + key +
               "\x00\x01"
               "Exe\x00\"/games/"s +
               key + "\"\x00\x08"s;
  // These two end bytes close the "shortcuts" map and the outer level. AddShortcutEntry requires
  // them before it splices anything.
  return content + "\x08\x08";
}

// These are the same 13 bytes the code uses for a missing or empty file. The s suffix keeps the
// leading zero byte.
const std::string kSkeleton = "\x00shortcuts\x00\x08\x08"s;

TEST(ShortcutAppId, CrcOfQuotedExeAndNameWithTheTopBitSet) {
  // The CRC-32 of no bytes is 0, so only bit 31 remains. The first value pins the byte order of
  // exe then name.
  EXPECT_EQ(ShortcutAppId("\"C:\\Games\\launcher.exe\"", "Quillmarch"), 0x83fa0734u);
  EXPECT_EQ(ShortcutAppId("", ""), 0x80000000u);
}

TEST(AddShortcutEntry, SplicesOneEntryBeforeTheLastTwoBytes) {
  // Empty content makes the skeleton the base, which has no name fields, so the new entry's key is
  // "0".
  std::string content;  // no file yet
  ASSERT_EQ(
      AddShortcutEntry(content, "Quillmarch", "\"/opt/qm/launcher\"", "\"/opt/qm\"", "/opt/qm/icon.png", 0x83fa0734),
      ShortcutEdit::Added);
  EXPECT_EQ(content,
            "\x00shortcuts\x00"s +
                Entry("0", 0x83fa0734, "Quillmarch", "\"/opt/qm/launcher\"", "\"/opt/qm\"", "/opt/qm/icon.png") +
                "\x08\x08");
  // Four end bytes now close the file: the tags map, the entry, the "shortcuts" map and the outer
  // level.
  EXPECT_EQ(content.substr(content.size() - 4), "\x08\x08\x08\x08");
}

// For the {"0","1","3"} case, three name fields give index 3. "3" is taken, so the key steps to 4.
// For {"1","2"}, the count of 2 hits "2" and steps to 3. Name fields spelled "appname" or
// "APPNAME" still count, because the counting lowercases the content first.
TEST(AddShortcutEntry, KeyOfTheNewEntry) {
  struct Case {
    std::string content;
    std::string key;
  } cases[] = {
      {"", "0"},
      {FileWith({"0", "1", "2"}), "3"},
      {FileWith({"0", "1", "2"}, "appname"), "3"},
      {FileWith({"0", "1"}, "APPNAME"), "2"},
      // One removed by hand: "3" is taken, so the key steps past it.
      {FileWith({"0", "1", "3"}), "4"},
      {FileWith({"1", "2"}), "3"},
      {FileWith({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}), "11"},
  };
  for (const Case& c : cases) {
    std::string content = c.content;
    // The expected key is streamed into the message, so a failing case can be told apart.
    ASSERT_EQ(AddShortcutEntry(content, "Q", "\"/x\"", "\"/\"", "", 1), ShortcutEdit::Added) << c.key;
    const std::string base = c.content.empty() ? kSkeleton : c.content;
    // Everything before the old closing pair must come through unchanged.
    EXPECT_EQ(content.substr(0, base.size() - 2), base.substr(0, base.size() - 2));
    // The new entry's map node must start exactly where the old closing pair stood.
    EXPECT_EQ(content.substr(base.size() - 2, c.key.size() + 2), "\x00"s + c.key + "\x00"s) << c.key;
  }
}

// The "/X" case shows the listed check is a byte-exact search, so case matters. "\x08\x08" alone
// ends in the required pair and is accepted. A truncated entry, a single 0x08 or text without the
// pair all give NotTerminated.
TEST(AddShortcutEntry, ListedOrDamagedFilesStayAsTheyAre) {
  struct Case {
    std::string content;
    ShortcutEdit edit;
  } cases[] = {
      {FileWith({"0"}), ShortcutEdit::Added},
      {"\x00shortcuts\x00\x00"
       "0\x00\x01"
       "Exe\x00\"/x\"\x00\x08\x08\x08"s,
       ShortcutEdit::AlreadyListed},
      {"\x00shortcuts\x00\x00"
       "0\x00\x01"
       "Exe\x00\"/X\"\x00\x08\x08\x08"s,
       ShortcutEdit::Added},  // case counts
      {FileWith({"0"}).substr(0, 20), ShortcutEdit::NotTerminated},
      {"\x08"s, ShortcutEdit::NotTerminated},
      {"\x08\x08"s, ShortcutEdit::Added},
      {"{\"shortcuts\": {}}", ShortcutEdit::NotTerminated},
  };
  for (const Case& c : cases) {
    std::string content = c.content;
    EXPECT_EQ(AddShortcutEntry(content, "Q", "\"/x\"", "\"/\"", "", 1), c.edit);
    // Only Added may change the content; the other two outcomes must hand it back untouched.
    if (c.edit != ShortcutEdit::Added) {
      EXPECT_EQ(content, c.content);
    }
  }
}

// Each test gets a fresh TempInstall root. The shortcuts file lives under userdata/42/config
// there.
class ShortcutsFile : public ::testing::Test {
 protected:
  std::string Read(const std::filesystem::path& path) { return test::ReadAll(path); }
  std::filesystem::path File() const { return install_.root() / "userdata" / "42" / "config" / "shortcuts.vdf"; }
  // The folder argument lets a test move the launcher or put non-ASCII bytes in its path.
  std::filesystem::path Exe(std::string_view folder = "Quillmarch") const {
    return install_.root() / Utf8Path(folder) / "runtime" / "build" / "launcher.exe";
  }
  TempInstall install_;
};

TEST_F(ShortcutsFile, FirstRunMakesTheFileAndTheSecondChangesNothing) {
  uint32_t first = 0, second = 0;
  // No file exists yet: the folders and the file are created, and no backup is made because there
  // was nothing to keep.
  ASSERT_TRUE(AppendSteamShortcut(File(), "Quillmarch", Exe(), install_.root() / "icon.ico", first));
  const std::string written = Read(File());
  const std::string quoted = "\"" + PathUtf8(Exe()) + "\"";
  EXPECT_EQ(first, ShortcutAppId(quoted, "Quillmarch"));
  EXPECT_NE(written.find("\x01"
                         "Exe\x00"s +
                         quoted + "\x00"s),
            std::string::npos);
  EXPECT_NE(written.find("\x01"
                         "StartDir\x00\""s +
                         PathUtf8(Exe().parent_path()) + "\"\x00"s),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(ShortcutsBackupPath(File())));  // nothing was there to keep

  // The same exe path is found in the file, so the result is AlreadyListed. The bytes stay as they
  // were, and the id matches because it comes from the same inputs.
  ASSERT_TRUE(AppendSteamShortcut(File(), "Quillmarch", Exe(), install_.root() / "icon.ico", second));
  EXPECT_EQ(second, first);
  EXPECT_EQ(Read(File()), written);

  // The launcher moved: a second entry, with an id of its own.
  uint32_t moved = 0;
  // A different folder changes the quoted exe, so the launcher is not found. The CRC differs too,
  // and one name field already present makes the new key "1".
  ASSERT_TRUE(AppendSteamShortcut(File(), "Quillmarch", Exe("Moved"), install_.root() / "icon.ico", moved));
  EXPECT_NE(moved, first);
  const std::string after = Read(File());
  EXPECT_EQ(after.substr(0, written.size() - 2), written.substr(0, written.size() - 2));
  EXPECT_NE(after.find("\x00"
                       "1\x00\x02"
                       "appid\x00"s),
            std::string::npos);
  // The backup holds the content from before this run, which is the file the first run wrote.
  EXPECT_EQ(Read(ShortcutsBackupPath(File())), written);  // the file as it was before this run
}

TEST_F(ShortcutsFile, NonAsciiPathIsStoredHashedAndFoundInUtf8) {
  // Utf8Path and PathUtf8 carry these bytes into and out of the path. The id and the stored Exe
  // are then both computed from the UTF-8 form.
  const auto exe = Exe("Jeux \xC3\xA9t\xC3\xA9 \xE5\xA4\xA7");
  uint32_t id = 0, again = 0;
  ASSERT_TRUE(AppendSteamShortcut(File(), "Quillmarch", exe, install_.root() / "icon.ico", id));
  const std::string quoted = "\"" + PathUtf8(exe) + "\"";
  EXPECT_EQ(id, ShortcutAppId(quoted, "Quillmarch"));
  EXPECT_NE(Read(File()).find(quoted), std::string::npos);
  const std::string written = Read(File());
  ASSERT_TRUE(AppendSteamShortcut(File(), "Quillmarch", exe, install_.root() / "icon.ico", again));
  EXPECT_EQ(Read(File()), written);
}

TEST_F(ShortcutsFile, DamagedOrUnreadableFilesAreLeftAlone) {
  uint32_t id = 0;
  // The content lacks the closing 0x08 0x08, so AddShortcutEntry returns NotTerminated and nothing
  // is written.
  install_.Write("userdata/42/config/shortcuts.vdf",
                 "\x00shortcuts\x00\x00"
                 "0\x00"s);  // cut short
  EXPECT_FALSE(AppendSteamShortcut(File(), "Quillmarch", Exe(), install_.root() / "icon.ico", id));
  // The id is computed before the file is read, so it is set even on failure.
  EXPECT_EQ(id, ShortcutAppId("\"" + PathUtf8(Exe()) + "\"", "Quillmarch"));  // set all the same
  EXPECT_EQ(Read(File()),
            "\x00shortcuts\x00\x00"
            "0\x00"s);
  EXPECT_FALSE(std::filesystem::exists(ShortcutsBackupPath(File())));

  // Something that cannot be read as a file is not taken for a missing one.
  const auto folder = install_.root() / "userdata" / "43" / "config" / "shortcuts.vdf";
  // A folder at the file's path is neither not_found nor regular, so ReadWhole returns false
  // instead of reporting the file as missing.
  std::filesystem::create_directories(folder / "inside");
  EXPECT_FALSE(AppendSteamShortcut(folder, "Quillmarch", Exe(), install_.root() / "icon.ico", id));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));

  // A folder that cannot be made: a file stands where it should be.
  install_.Write("userdata/44", "not a folder");
  // CreateFolders cannot make userdata/44/config while a file stands at userdata/44, so the call
  // fails before any write.
  EXPECT_FALSE(AppendSteamShortcut(install_.root() / "userdata" / "44" / "config" / "shortcuts.vdf", "Quillmarch",
                                   Exe(), install_.root() / "icon.ico", id));
}

TEST_F(ShortcutsFile, BackupIsReplacedAtEachRunThatChangesTheFile) {
  install_.Write("userdata/42/config/shortcuts.vdf", FileWith({"0"}));
  install_.Write("userdata/42/config/shortcuts.vdf.quillmarch.bak", "an old backup");
  uint32_t id = 0;
  ASSERT_TRUE(AppendSteamShortcut(File(), "Quillmarch", Exe(), install_.root() / "icon.ico", id));
  // The old backup is overwritten with the file's content from before this run.
  EXPECT_EQ(Read(ShortcutsBackupPath(File())), FileWith({"0"}));
  // Nothing but the file and its backup is left in the folder (no temporary).
  int files = 0;
  // Only regular files are counted. A temporary left behind by the atomic write would make three.
  for (const auto& entry : std::filesystem::directory_iterator(File().parent_path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2);
}

}  // namespace
}  // namespace qm
