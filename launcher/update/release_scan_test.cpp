// Reading the release server's answer: string values with every escape, the installer's URL among
// the assets, versions.
#include "update/release_scan.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_install.h"
#include "update/sha256.h"
#include "update/updates_window.h"

namespace qm {
namespace {

TEST(ReleaseScan, StringValuesWithTheirEscapes) {
  struct Case {
    const char* text;
    const char* key;
    std::string value;
    size_t end;  // npos: left as it was
  } cases[] = {
      {R"({"tag_name": "v1.4.1"})", "tag_name", "v1.4.1", 20},
      {R"({"body": "a\nb\rc\td\"e\\f\/g"})", "body", "a\nbc d\"e\\f/g", 29},
      {R"({"body": "caf\u00e9 \u0041"})", "body", "caf? A", 26},
      {R"({"body": null, "name": "next"})", "body", "name", 20},  // the next string, whatever it is
      {R"({"body": "cut \u00)", "body", "cut u00", 18},
      {R"({"body": "bad \uZZ41 hex"})", "body", "bad A hex", 24},
      {R"({"body": "ends in \)", "body", "ends in \\", 19},
      {R"({"body": "no end)", "body", "no end", 16},
      {R"({"body")", "body", "", std::string::npos},      // cut after the key: no ':'
      {R"({"body": 5})", "body", "", std::string::npos},  // no string follows
      {R"({"other": "x"})", "body", "", std::string::npos},
  };
  for (const Case& c : cases) {
    size_t end = std::string::npos;
    EXPECT_EQ(ReadJsonString(c.text, c.key, 0, &end), c.value) << c.text;
    EXPECT_EQ(end, c.end) << c.text;
  }
}

TEST(ReleaseScan, VersionsCompareByTheirNumbers) {
  EXPECT_EQ(ParseVersion("v1.4.2"), (std::vector<uint32_t>{1, 4, 2}));
  EXPECT_EQ(ParseVersion("1.4.2-beta"), (std::vector<uint32_t>{1, 4, 2}));
  EXPECT_EQ(ParseVersion("release 1.4.2"), (std::vector<uint32_t>{1, 4, 2}));
  EXPECT_EQ(ParseVersion("1.4.x"), (std::vector<uint32_t>{1, 4}));
  EXPECT_TRUE(ParseVersion("dev").empty());
  const struct {
    const char *latest, *installed;
    bool newer;
  } cases[] = {{"v1.4", "1.4.0", false},  {"v1.4.1", "1.4.0", true}, {"1.10", "1.9", true},
               {"1.4.0", "1.4.1", false}, {"0.0.1", "dev", true},    {"", "1.0", false}};
  for (const auto& c : cases)
    EXPECT_EQ(IsNewerVersion(c.latest, c.installed), c.newer) << c.latest << " " << c.installed;
}

TEST(ReleaseScan, PreReleasesOrderAndAreOfferedOnlyToPreReleases) {
  // Each version is older than the next.
  const char* order[] = {"1.4.9",      "v1.5.0-alpha",  "1.5.0-alpha.1", "1.5.0-alpha.beta",
                         "1.5.0-beta", "1.5.0-beta.2",  "1.5.0-beta.11", "1.5.0-rc.1",
                         "v1.5.0",     "1.5.1-rc.1+b7", "1.5.1"};
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    EXPECT_LT(CompareVersions(order[i], order[i + 1]), 0) << order[i] << " < " << order[i + 1];
    EXPECT_GT(CompareVersions(order[i + 1], order[i]), 0) << order[i + 1] << " > " << order[i];
  }
  EXPECT_EQ(CompareVersions("1.5.0+build.1", "v1.5"), 0);
  const struct {
    const char *latest, *installed;
    bool offered;
  } cases[] = {
      {"v1.5.0", "1.5.0-rc.1", true},       // a release candidate moves on to the release
      {"v1.5.0-rc.2", "1.5.0-rc.1", true},  // and to the next candidate
      {"v1.6.0-rc.1", "1.5.0-rc.2", true},  // a pre-release user stays on pre-releases
      {"v1.5.0-rc.1", "1.4.0", false},      // a release user is never offered one
      {"v1.5.0-rc.1", "1.5.0", false},      // nor anyone a candidate of what they have
      {"v1.4.1", "1.4.0", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OffersUpdate(c.latest, c.installed), c.offered) << c.latest << " for " << c.installed;
}

TEST(ReleaseScan, RetryAfterInSecondsOrAsADate) {
  const int64_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  EXPECT_EQ(RetryAfterSeconds("120", now), 120);
  EXPECT_EQ(RetryAfterSeconds(" 0 ", now), 0);
  EXPECT_EQ(RetryAfterSeconds("Sun, 06 Nov 1994 08:54:37 GMT", now), 300);
  EXPECT_EQ(RetryAfterSeconds("Sun, 06 Nov 1994 08:00:00 GMT", now), 0);  // past: at once
  EXPECT_EQ(RetryAfterSeconds("Thu, 01 Jan 2026 00:00:00 GMT", 1767225600 - 60), 60);
  EXPECT_EQ(RetryAfterSeconds("99999999999999", now), 366 * 86400);  // capped
  for (const char* bad : {"", "soon", "Sun, 06 Nov 1994", "Sun, 06 Xyz 1994 08:54:37 GMT", "-5"})
    EXPECT_EQ(RetryAfterSeconds(bad, now), -1) << bad;
}

TEST(ReleaseScan, TheSignatureIsTheInstallersOwn) {
  const std::string body = R"({"assets": [
      {"browser_download_url": "https://x/Quillmarch-Setup-1.4.1.exe"},
      {"browser_download_url": "https://x/Quillmarch-Setup-1.4.0.exe.minisig"},
      {"browser_download_url": "https://x/Quillmarch-Setup-1.4.1.exe.minisig"}]})";
  EXPECT_EQ(ChooseSignatureUrl(body, "https://x/Quillmarch-Setup-1.4.1.exe"),
            "https://x/Quillmarch-Setup-1.4.1.exe.minisig");
  EXPECT_EQ(ChooseSignatureUrl(body, "https://x/Quillmarch-Setup-1.4.2.exe"), "");
  EXPECT_EQ(ChooseSignatureUrl(body, ""), "");
}

TEST(ReleaseScan, TheFirstFittingInstallerIsChosen) {
  const std::string body = R"({"browser_download_url": "https://x/Quillmarch-Setup-0.exe",
    "assets": [
      {"name": "zip", "browser_download_url": "https://x/Quillmarch-Setup-1.4.1.zip"},
      {"name": "caps", "browser_download_url": "https://x/Quillmarch-Setup-1.4.1.EXE"},
      {"name": "other", "browser_download_url": "https://x/Other-1.4.1.exe"},
      {"digest": "sha256:ABCDEF", "browser_download_url": "https://x/Quillmarch-Setup-1.4.1.exe"},
      {"browser_download_url": "https://x/Quillmarch-Setup-1.4.1.run", "digest": "sha256:0123"},
      {"browser_download_url": "https://x/Quillmarch-Setup-1.4.2.exe"}]})";
  std::string digest;
  EXPECT_EQ(ChooseInstallerUrl(body, "Quillmarch-Setup", ".exe", &digest), "https://x/Quillmarch-Setup-1.4.1.exe");
  EXPECT_EQ(digest, "abcdef");
  EXPECT_EQ(ChooseInstallerUrl(body, "Quillmarch-Setup", ".run", &digest), "https://x/Quillmarch-Setup-1.4.1.run");
  EXPECT_EQ(digest, "0123");
  EXPECT_EQ(ChooseInstallerUrl(body, "Quillmarch-Setup-1.4.2", ".exe", &digest),
            "https://x/Quillmarch-Setup-1.4.2.exe");
  EXPECT_EQ(digest, "");
  EXPECT_EQ(ChooseInstallerUrl(body, "Nothing", ".exe"), "");
  EXPECT_EQ(ChooseInstallerUrl(R"({"tag_name": "v1"})", "Quillmarch-Setup", ".exe"), "");
  // A body cut just after a key ends the search.
  EXPECT_EQ(ChooseInstallerUrl(R"({"assets": [{"browser_download_url")", "Q", ".exe"), "");
}

TEST(ReleaseScan, TagsBecomeSafeFileNamesAndFilesTheirDigest) {
  EXPECT_EQ(FileNameSafe("v1.4.1-rc_2"), "v1.4.1-rc_2");
  EXPECT_EQ(FileNameSafe("../../x y:z\\"), ".._.._x_y_z_");
  test::TempInstall folder;
  const auto file = folder.Write("abc", "abc");
  EXPECT_EQ(Sha256OfFile(file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const auto empty = folder.Write("empty", "");
  EXPECT_EQ(Sha256OfFile(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string big(1000000, 'a');
  EXPECT_EQ(Sha256OfFile(folder.Write("big", big)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(Sha256OfFile(folder.root() / "missing"), "");
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(UpdatesWindowRules, ProgressTextAndInstallFolder) {
  EXPECT_EQ(ProgressText(0, 0), "0 / 0 MB");
  EXPECT_EQ(ProgressText(3 * 1048576 + 1, 52428800), "3 / 50 MB");
  EXPECT_EQ(InstallFolderArgument("D:\\").string(), "D:");
  EXPECT_EQ(InstallFolderArgument("/opt/Quill march/").string(), "/opt/Quill march");
  EXPECT_EQ(InstallFolderArgument("/").string(), "/");
}

}  // namespace
}  // namespace qm
