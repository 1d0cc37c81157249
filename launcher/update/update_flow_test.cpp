// The update flow against the stand-in release server: each answer of the release check, the
// installer download with its checks, and in the real launcher the whole way from the start-up
// check to the installer started with its switches.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/fs.h"
#include "platform/test_os.h"
#include "privilege.h"
#include "release_server.h"
#include "shell/app.h"
#include "signing.h"
#include "stand_in.h"
#include "ui_items.h"
#include "update/sha256.h"
#include "update/update_state.h"
#include "window_driver.h"

namespace qm {
namespace {

using test::ReleaseServer;

constexpr const char* kLatest = "/api/v1/repos/Brindlework/Quillmarch/releases/latest";

// A stand-in installer: records its working folder and arguments, one per line; padded with a
// comment line so its download takes a few chunks.
const std::string kInstaller =
    "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"$QM_INSTALLER_RECORD.tmp\"\n"
    "mv \"$QM_INSTALLER_RECORD.tmp\" \"$QM_INSTALLER_RECORD\"\nexit 0\n#" +
    std::string(300000, '#') + "\n";

class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running());
    UnsetEnvVar("TW_UPDATE_REPO");
    UnsetEnvVar("TW_UPDATE_ASSET");
    UnsetEnvVar("VADUREZIZUVAZO");
    SetEnvVar("XDG_CACHE_HOME", (home_.root() / "cache").string());
    SetEnvVar("QM_INSTALLER_RECORD", (home_.root() / "record").string());
    installer_ = home_.Write("Quillmarch-Setup-1.4.1.run", kInstaller);
    ASSERT_FALSE(test::SignFile(installer_, "Quillmarch-Setup-v1.4.1.run").empty());
    signature_ = installer_.string() + ".minisig";
  }
  void TearDown() override {
    UnsetEnvVar("XDG_CACHE_HOME");
    UnsetEnvVar("QM_INSTALLER_RECORD");
  }
  // A release v1.4.1 whose installer is served at /dl/Quillmarch-Setup-1.4.1.run with the given
  // answer and digest, and its signature beside it.
  std::string Release(const std::string& digest = "") const {
    return R"({"tag_name": "v1.4.1", "body": "Notes\nline two", "assets": [{"name": "setup",)" +
           (digest.empty() ? std::string() : R"("digest": "sha256:)" + digest + R"(", )") +
           R"("browser_download_url": ")" + server_.Url("/dl/Quillmarch-Setup-1.4.1.run") +
           R"("}, {"name": "signature", "browser_download_url": ")" +
           server_.Url("/dl/Quillmarch-Setup-1.4.1.run.minisig") + R"("}]})";
  }
  std::string Plan(const std::string& release, const std::string& download, std::string signature = "") const {
    if (signature.empty()) signature = R"({"file": ")" + signature_.string() + R"("})";
    return std::string("{\"") + kLatest + "\": {\"body\": " + Quote(release) +
           "}, \"/dl/Quillmarch-Setup-1.4.1.run\": " + download +
           ", \"/dl/Quillmarch-Setup-1.4.1.run.minisig\": " + signature + "}";
  }
  static std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out + "\"";
  }
  int32_t Check(UpdateState& update) {
    update.installedVersion = "1.4.0";
    update.host = server_.Host();
    update.http = CaptureHttpEnvironment();
    RunReleaseCheck(update);
    return update.status.load();
  }

  ReleaseServer server_;
  test::TempInstall home_;
  std::filesystem::path installer_, signature_;
};

TEST_F(UpdateFlow, EachAnswerOfTheReleaseCheck) {
  struct Case {
    const char* name;
    std::string plan;
    int32_t status;
    std::string message;
  } cases[] = {
      {"newer with installer", Plan(Release(), "{}"), UpdateAvailable, ""},
      {"no release yet", "{}", UpToDate, ""},
      {"server error", std::string("{\"") + kLatest + "\": {\"status\": 500}}", Failed,
       "The update server answered 500."},
      {"a page that is no release", std::string("{\"") + kLatest + "\": {\"body\": \"<html>Log in</html>\"}}", Failed,
       "The update server sent no release."},
      {"same version", Plan(R"({"tag_name": "v1.4", "assets": []})", "{}"), UpToDate, ""},
      {"newer without installer", Plan(R"({"tag_name": "v2.0", "assets": []})", "{}"), Failed,
       "Version v2.0 has no installer attached yet."},
      {"newer without a signature",
       Plan(R"({"tag_name": "v2.0", "assets": [{"browser_download_url": "https://x/Quillmarch-Setup-2.0.run"}]})",
            "{}"),
       Failed, "The update could not be verified (version v2.0 has no signature), so it cannot be installed."},
      {"a pre-release, for a user on a release", Plan(R"({"tag_name": "v1.5.0-rc.1", "assets": []})", "{}"), UpToDate,
       ""},
      {"an answer cut short", std::string("{\"") + kLatest + "\": {\"body\": " + Quote(Release()) + ", \"cut\": 60}}",
       Failed, "The update server's answer was cut short. Try again later."},
      {"busy, come back in two minutes",
       std::string("{\"") + kLatest + R"(": {"status": 429, "headers": {"Retry-After": "120"}, "body": ""}})", Failed,
       "The update server is busy. Try again in 2 minutes."},
      {"busy, no time given", std::string("{\"") + kLatest + R"(": {"status": 403, "body": ""}})", Failed,
       "The update server is busy. Try again later."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Plan(c.plan);
    UpdateState update;
    EXPECT_EQ(Check(update), c.status) << update.message;
    if (!c.message.empty()) {
      EXPECT_EQ(update.message, c.message);
    }
    // Only a server that named its pause holds the next check back; none starts by itself.
    EXPECT_EQ(CheckMustWait(update), std::string(c.name).find("two minutes") != std::string::npos);
  }
  UpdateState update;
  update.host = "127.0.0.1:1";
  RunReleaseCheck(update);
  EXPECT_EQ(update.message, "Could not reach 127.0.0.1:1. Check your internet connection.");
  // A server that trickles its answer cannot hold the check past its deadline.
  server_.Plan(std::string("{\"") + kLatest + "\": {\"body\": " + Quote(Release()) + ", \"delay_ms\": 20000}}");
  UpdateState slow;
  slow.checkTimeLimit = std::chrono::seconds(2);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Check(slow), Failed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(slow.message, "The update server took too long to answer. Try again later.");
}

// The release check against the shapes a real release server gives: full asset records (name,
// size, download URL, digest), the newest release a prerelease or a draft (the latest release is
// the newest of neither kind), rate limits, and an installer handed to storage on another host
// name by a redirect.
TEST_F(UpdateFlow, TheShapesOfARealReleaseServer) {
  const std::string file = installer_.string();
  auto asset = [&](const char* extra) {
    return std::string(R"({"name": "Quillmarch-Setup-1.4.1.run", "file": ")") + file + "\"" + extra +
           R"(}, {"name": "Quillmarch-Setup-1.4.1.run.minisig", "file": ")" + signature_.string() + "\"" + extra + "}";
  };
  auto releases = [&](const std::string& list) {
    return std::string("{\"") + kLatest + "\": {\"releases\": [" + list + "]}}";
  };
  struct Case {
    const char* name;
    std::string plan;
    int32_t status;
    std::string latest, message;
    bool download;  // the installer is then downloaded, and must arrive whole
  } cases[] = {
      {"a final release with its digest",
       releases(R"({"tag": "v1.4.1", "assets": [)" + asset(R"(, "digest": true)") + "]}"), UpdateAvailable, "v1.4.1",
       "", true},
      {"a newer prerelease and a draft above the final one",
       releases(R"({"tag": "v2.0.0", "draft": true, "assets": [)" + asset("") +
                R"(]}, {"tag": "v1.5.0-rc1", "prerelease": true, "assets": [)" + asset("") +
                R"(]}, {"tag": "v1.4.1", "assets": [)" + asset("") + "]}"),
       UpdateAvailable, "v1.4.1", "", false},
      {"only a prerelease", releases(R"({"tag": "v1.5.0-rc1", "prerelease": true, "assets": [)" + asset("") + "]}"),
       UpToDate, "1.4.0", "", false},
      {"the installer through a redirect to another host",
       releases(R"({"tag": "v1.4.1", "assets": [)" + asset(R"(, "digest": true, "redirect": true)") + "]}"),
       UpdateAvailable, "v1.4.1", "", true},
      {"rate limited (403)",
       std::string("{\"") + kLatest +
           R"(": {"status": 403, "headers": {"X-RateLimit-Remaining": "0", "Retry-After": "60"}, "body": "{\"message\": \"API rate limit exceeded\"}"}})",
       Failed, "", "The update server is busy. Try again in a minute.", false},
      {"too many requests (429)",
       std::string("{\"") + kLatest + R"(": {"status": 429, "headers": {"Retry-After": "120"}, "body": ""}})", Failed,
       "", "The update server is busy. Try again in 2 minutes.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Plan(c.plan);
    UpdateState update;
    ASSERT_EQ(Check(update), c.status) << update.message;
    if (!c.latest.empty()) {
      EXPECT_EQ(update.latestVersion, c.latest);
    }
    if (!c.message.empty()) {
      EXPECT_EQ(update.message, c.message);
    }
    if (!c.download) continue;
    StartInstallerDownload(update);
    update.worker.join();
    ASSERT_EQ(update.status.load(), Downloaded) << update.message;
    EXPECT_EQ(Sha256OfFile(update.installerPath), Sha256OfFile(installer_));
    (void)test::RemoveAll(update.installerPath.parent_path());  // the next case downloads anew either way
  }
  // The redirect went to the other host name.
  EXPECT_NE(server_.Requests().find("GET /storage/"), std::string::npos) << server_.Requests();
}

TEST_F(UpdateFlow, ADownloadCountsOnlyWhenWholeAndTrue) {
  const std::string digest = Sha256OfFile(installer_);
  const std::string file = R"({"file": ")" + installer_.string() + R"("})";
  // Signatures that must not pass: another key's, another file's, one for an older installer
  // published under this release's name.
  const auto otherKey = home_.Write("other/Quillmarch-Setup-1.4.1.run", kInstaller);
  const auto otherFile = home_.Write("changed/Quillmarch-Setup-1.4.1.run", kInstaller + "#");
  const auto olderName = home_.Write("older/Quillmarch-Setup-1.4.0.run", kInstaller);
  ASSERT_FALSE(test::SignFile(otherKey, "Quillmarch-Setup-v1.4.1.run", "other").empty());
  ASSERT_FALSE(test::SignFile(otherFile, "Quillmarch-Setup-v1.4.1.run").empty());
  ASSERT_FALSE(test::SignFile(olderName, "Quillmarch-Setup-v1.4.0.run").empty());
  auto signedBy = [](const std::filesystem::path& path) { return R"({"file": ")" + path.string() + R"(.minisig"})"; };
  const auto endless = home_.Write("endless.minisig", std::string(1 << 20, 'R'));
  struct Case {
    const char* name;
    std::string release, download, signature;
    int32_t status;
    std::string message;
  } cases[] = {
      {"whole with its digest", Release(digest), file, "", Downloaded, ""},
      {"whole, no digest, chunked", Release(), R"({"file": ")" + installer_.string() + R"(", "chunked": true})", "",
       Downloaded, ""},
      {"cut off", Release(), R"({"file": ")" + installer_.string() + R"(", "cut": 10})", "", Failed,
       "Download failed (200). Try again later."},
      {"cut off, chunked", Release(), R"({"file": ")" + installer_.string() + R"(", "chunked": true, "cut": 10})", "",
       Failed, "Download failed (200). Try again later."},
      {"wrong digest", Release(std::string(64, '0')), file, "", Failed, "Download failed (200). Try again later."},
      {"not found", Release(), R"({"status": 404})", "", Failed, "Download failed (404). Try again later."},
      {"no signature served", Release(), file, R"({"status": 404})", Failed, "Download failed (404). Try again later."},
      {"a signature without end", Release(), file, R"({"file": ")" + endless.string() + R"("})", Failed,
       "Download failed (200). Try again later."},
      {"signed by a key not trusted", Release(), file, signedBy(otherKey), Failed,
       "The update could not be verified (the signature is not from a key this launcher trusts), so it was not "
       "installed. Try again later."},
      {"the signature of another file", Release(), file, signedBy(otherFile), Failed,
       "The update could not be verified (the signature does not match the file), so it was not installed. Try "
       "again later."},
      {"an older installer under this release's name", Release(), file, signedBy(olderName), Failed,
       "The update could not be verified (the signature is for another file), so it was not installed. Try again "
       "later."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Plan(Plan(c.release, c.download, c.signature));
    UpdateState update;
    ASSERT_EQ(Check(update), UpdateAvailable);
    StartInstallerDownload(update);
    update.worker.join();
    EXPECT_EQ(update.status.load(), c.status) << update.message;
    const auto folder = update.installerPath.parent_path();
    EXPECT_EQ(update.installerPath.filename(), "Quillmarch-Setup-v1.4.1.run");
    EXPECT_EQ(std::filesystem::exists(update.installerPath), c.status == Downloaded);
    std::error_code ec;
    if (c.status == Downloaded) {  // in a folder of its own that only this user can enter
      EXPECT_EQ(std::filesystem::status(folder, ec).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_all);
    } else {  // nothing is left behind
      EXPECT_EQ(update.message, c.message);
      EXPECT_FALSE(std::filesystem::exists(folder));
    }
  }
}

// What waits between the download and the hand-over can change: an installer deleted meanwhile is
// offered for download again, one replaced meanwhile is refused and deleted; each new download
// clears the folders of earlier ones.
TEST_F(UpdateFlow, TheInstallerIsCheckedAgainAtTheHandOver) {
  server_.Plan(Plan(Release(), R"({"file": ")" + installer_.string() + R"("})"));
  test::TempInstall install;
  std::vector<std::filesystem::path> folders;
  for (const char* change : {"deleted", "replaced"}) {
    SCOPED_TRACE(change);
    UpdateState update;
    ASSERT_EQ(Check(update), UpdateAvailable);
    StartInstallerDownload(update);
    update.worker.join();
    ASSERT_EQ(update.status.load(), Downloaded) << update.message;
    folders.push_back(update.installerPath.parent_path());
    if (std::string(change) == "deleted")
      std::filesystem::remove(update.installerPath);
    else
      std::ofstream(update.installerPath, std::ios::app) << "echo more\n";
    std::string message;
    EXPECT_FALSE(LaunchInstaller(update, install.root(), message));
    EXPECT_EQ(update.status.load(), UpdateAvailable);  // "Download and install" again
    EXPECT_FALSE(std::filesystem::exists(update.installerPath));
    EXPECT_FALSE(std::filesystem::exists(install.root() / kPendingUpdateFile));
    EXPECT_FALSE(std::filesystem::exists(home_.root() / "record"));  // nothing ran
    EXPECT_EQ(message, std::string(change) == "deleted"
                           ? "The downloaded update is gone. Download it again."
                           : "The update could not be verified (the signature does not match the file), so it was "
                             "not installed. Try again later.");
  }
  EXPECT_FALSE(std::filesystem::exists(folders[0]));  // removed by the second download
  EXPECT_TRUE(std::filesystem::exists(folders[1]));
}

// The hand-over leaves a record in the install; the next start reads it once: an update that went
// through says nothing, one that did not names its version.
TEST_F(UpdateFlow, TheNextStartLearnsWhetherTheUpdateInstalled) {
  test::TempInstall install;
  const struct {
    const char *pending, *running;
    bool failed;
  } cases[] = {{"v1.4.1", "1.4.1", false}, {"v1.4.1", "1.4.0", true}, {"", "1.4.0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pending);
    if (*c.pending) install.Write(kPendingUpdateFile, std::string(c.pending) + "\n");
    UpdateState update;
    update.installedVersion = c.running;
    EXPECT_EQ(TakeFailedUpdate(update, install.root()), c.failed);
    EXPECT_EQ(update.failedVersion, c.failed ? c.pending : "");
    EXPECT_FALSE(std::filesystem::exists(install.root() / kPendingUpdateFile));
    EXPECT_FALSE(TakeFailedUpdate(update, install.root()));  // told once
  }
}

TEST_F(UpdateFlow, AFullDiskFailsTheDownloadAndLeavesNothing) {
  if (!test::RunningAsRoot()) QM_SKIP_WITHOUT_PRIVILEGE("a disk of its own needs root");
  const auto cache = home_.root() / "cache";
  std::filesystem::create_directories(cache);
  std::string error;
  if (!test::MountSmallDisk(cache, 64 << 10, error)) QM_SKIP_WITHOUT_PRIVILEGE("no disk of its own here: " << error);
  // A fifth of the installer fits.
  struct Unmount {
    std::filesystem::path folder;
    ~Unmount() { test::Unmount(folder); }
  } unmount{cache};
  server_.Plan(Plan(Release(), R"({"file": ")" + installer_.string() + R"("})"));
  UpdateState update;
  ASSERT_EQ(Check(update), UpdateAvailable);
  StartInstallerDownload(update);
  update.worker.join();
  EXPECT_EQ(update.status.load(), Failed);
  EXPECT_EQ(update.message, "Download failed (200). Try again later.");
  EXPECT_FALSE(std::filesystem::exists(update.installerPath.parent_path()));  // the download's own folder
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cache))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();  // and no part of the installer anywhere
}

// The real launcher: an older version finds the release at start, says "Update available!",
// downloads with progress and starts the installer with its switches, then ends. A game started
// in the very frame the installer was due goes first: the installer waits for it to end.
TEST_F(UpdateFlow, TheLauncherUpdatesItself) {
  test::TempInstall install;
  test::InstallReadyGame(install, 0);
  SetEnvVar("QM_STANDIN_GAME", "stay=1500");
  install.Write("VERSION", "1.4.0\n");
  server_.Plan(
      Plan(Release(Sha256OfFile(installer_)), R"({"file": ")" + installer_.string() + R"(", "delay_ms": 200})"));
  SetEnvVar("SDL_VIDEO_DRIVER", "offscreen");
  SetEnvVar("SDL_RENDER_DRIVER", "software");
  RunOptions options;
  options.installRoot = install.root();
  options.updateHost = server_.Host();
  int phase = 0;
  bool sawProgress = false, installerBeforeReopen = true, installerWithTheGame = true;
  uint64_t deadline = 0;
  options.afterFrame = [&](LauncherApp& app) {
    if (app.framesPresented == 1) {
      test::RecordUiItems();
      deadline = SDL_GetTicks() + 60000;
    }
    if (SDL_GetTicks() > deadline) {
      SDL_Event quit{};
      quit.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&quit);
      return;
    }
    auto click = [&](const char* label) {
      const auto item = test::FindUiItem(label);
      if (!item || item->disabled) return false;
      test::Click(app, item->Centre().x, item->Centre().y);
      return true;
    };
    const int32_t status = app.update.status.load();
    if (phase == 0 && click("Update available!")) {
      phase = 1;
    } else if (phase == 1 && click("Download and install")) {
      click("Download and install");  // a second press starts no second download
      phase = 2;
    } else if (phase == 2 && status == Downloading && app.update.progress.received.load() > 0) {
      sawProgress = true;
      test::SaveScreenshot(app, "updates_downloading");
      app.home.updatesOpen = false;  // closed during the download: it goes on
      phase = 3;
    } else if (phase == 3 && status == Downloaded) {
      // Done, but the installer waits for the window to be open again.
      installerBeforeReopen = std::filesystem::exists(home_.root() / "record");
      if (click("Updates...")) phase = 4;
    } else if (phase == 4 && app.home.installerDue) {
      app.home.launchRequest = true;  // PLAY in the same frame
      phase = 5;
    } else if (phase == 5 && app.state.gameProcess.id == 0) {  // the first frame after the game
      installerWithTheGame = std::filesystem::exists(home_.root() / "record");
      phase = 6;
    }
  };
  const int code = RunLauncher({"launcher"}, options);
  EXPECT_EQ(code, 0);
  UnsetEnvVar("QM_STANDIN_GAME");
  EXPECT_EQ(phase, 6);
  EXPECT_TRUE(sawProgress);
  EXPECT_FALSE(installerBeforeReopen);
  EXPECT_FALSE(installerWithTheGame);
  EXPECT_TRUE(std::filesystem::exists(install.root() / "logs" / "brawl.log"));  // the game ran
  const std::string requests = server_.Requests();
  // One check, one download and its signature.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 3) << requests;
  // The installer runs detached: its record comes when it has run.
  const auto recordDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(home_.root() / "record") && std::chrono::steady_clock::now() < recordDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string record = test::ReadAll(home_.root() / "record");
  EXPECT_EQ(test::ReadAll(install.root() / kPendingUpdateFile), "v1.4.1\n");  // for the next start to read
  EXPECT_NE(record.find("/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/CLOSEAPPLICATIONS\n/MERGETASKS=!buildtools\n/DIR=" +
                        install.root().string() + "\n"),
            std::string::npos)
      << record;
}

// The real thing, run by e2e.packages with the packages it makes: an install of this build's
// version, made by its own installer, finds the next release, whose asset is this build's installer
// stamped with the next version; the launcher downloads it, hands over and ends; afterwards the
// install is the next version and its launcher starts.
TEST_F(UpdateFlow, AReleaseInstallerReplacesTheInstall) {
  const auto current = GetEnvVar("QM_PACKAGE_CURRENT"), next = GetEnvVar("QM_PACKAGE_NEXT");
  const auto nextVersion = GetEnvVar("QM_PACKAGE_NEXT_VERSION");
  if (!current || !next || !nextVersion) GTEST_SKIP() << "run by e2e.packages, which makes the packages";
  test::TempInstall folder;
  const std::filesystem::path install = folder.root() / "Quillmarch Games";
  SetEnvVar("XDG_DATA_HOME", (folder.root() / "data").string());
  ProcessSpec setup{*current, {"/SILENT", "/DIR=" + install.string()}, {}, folder.root() / "setup.log"};
  ProcessHandle process;
  int error = 0;
  ASSERT_TRUE(StartProcess(setup, process, error)) << error;
  ASSERT_EQ(WaitForProcess(process), 0) << test::ReadAll(folder.root() / "setup.log");
  std::string installed;
  ReadFirstLine(install / "VERSION", installed);
  ASSERT_FALSE(installed.empty());

  // The installer's last step is the menu entry: its return says the next installer has finished.
  // A damaged program file must come back whole.
  const std::filesystem::path entry = folder.root() / "data" / "applications" / "quillmarch.desktop";
  ASSERT_TRUE(std::filesystem::remove(entry));
  std::ofstream(install / "runtime" / "res" / "launcher_bg.jpg") << "damaged";
  // The release as scripts/package made it: the installer and its signature beside it.
  const std::string name = "Quillmarch-Setup-v" + *nextVersion + ".run";
  const std::string release = R"({"tag_name": "v)" + *nextVersion + R"(", "body": "Next", "assets": [{"name": "s", )" +
                              R"("digest": "sha256:)" + Sha256OfFile(*next) + R"(", "browser_download_url": ")" +
                              server_.Url("/dl/" + name) + R"("}, {"browser_download_url": ")" +
                              server_.Url("/dl/" + name + ".minisig") + R"("}]})";
  server_.Plan(std::string("{\"") + kLatest + "\": {\"body\": " + Quote(release) + "}, \"/dl/" + name +
               "\": {\"file\": \"" + *next + "\"}, \"/dl/" + name + ".minisig\": {\"file\": \"" + *next +
               ".minisig\"}}");
  SetEnvVar("SDL_VIDEO_DRIVER", "offscreen");
  SetEnvVar("SDL_RENDER_DRIVER", "software");
  RunOptions options;
  options.installRoot = install;
  options.updateHost = server_.Host();
  int phase = 0;
  uint64_t deadline = 0;
  options.afterFrame = [&](LauncherApp& app) {
    if (app.framesPresented == 1) {
      test::RecordUiItems();
      deadline = SDL_GetTicks() + 60000;
    }
    auto click = [&](const char* label) {
      const auto item = test::FindUiItem(label);
      if (!item || item->disabled) return false;
      test::Click(app, item->Centre().x, item->Centre().y);
      return true;
    };
    if (SDL_GetTicks() > deadline) {
      SDL_Event quit{};
      quit.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&quit);
    } else if (phase == 0 && click("Update available!")) {
      phase = 1;
    } else if (phase == 1 && click("Download and install")) {
      phase = 2;
    }
  };
  EXPECT_EQ(RunLauncher({"launcher"}, options), 0);
  EXPECT_EQ(phase, 2);
  // The installer runs on after the launcher has ended.
  std::string version;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadFirstLine(install / "VERSION", version),
         version != *nextVersion && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(version, *nextVersion);
  while (!std::filesystem::exists(entry) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_GT(std::filesystem::file_size(install / "runtime" / "res" / "launcher_bg.jpg"), 1000u);
  // The launcher came back by itself (its window here offscreen): ended by its id.
  long long again = 0;
  while ((again = test::ProcessOfProgram(install / "runtime" / "build" / "launcher")) == 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(again, 0);
  if (again != 0) test::KillProcess(again);
  ProcessSpec status{install / "runtime" / "build" / "launcher", {"--status"}, {}, folder.root() / "status.log"};
  ASSERT_TRUE(StartProcess(status, process, error));
  EXPECT_EQ(WaitForProcess(process), 0) << test::ReadAll(folder.root() / "status.log");
  EXPECT_NE(test::ReadAll(install / "logs" / "status.txt").find("brawl: "), std::string::npos);
  UnsetEnvVar("XDG_DATA_HOME");
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Closing the launcher during a download ends the transfer at once and leaves no partial file.
TEST_F(UpdateFlow, ClosingTheLauncherEndsADownload) {
  test::TempInstall install;
  install.MakeDir("tools");
  install.Write("VERSION", "1.4.0\n");
  const auto big = home_.Write("big.run", std::string(1 << 20, '#'));
  server_.Plan(Plan(Release(), R"({"file": ")" + big.string() + R"(", "delay_ms": 3000})"));  // about 48 s
  SetEnvVar("SDL_VIDEO_DRIVER", "offscreen");
  SetEnvVar("SDL_RENDER_DRIVER", "software");
  RunOptions options;
  options.installRoot = install.root();
  options.updateHost = server_.Host();
  std::filesystem::path partial;
  options.afterFrame = [&](LauncherApp& app) {
    if (app.update.status.load() == UpdateAvailable) StartInstallerDownload(app.update);
    if (partial.empty() && app.update.status.load() == Downloading && app.update.progress.received.load() > 0) {
      std::lock_guard guard(app.update.lock);
      partial = app.update.installerPath.string() + ".part";
      SDL_Event quit{};
      quit.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&quit);
    }
  };
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunLauncher({"launcher"}, options), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the exit waited for the download";
  ASSERT_FALSE(partial.empty());
  EXPECT_FALSE(std::filesystem::exists(partial));
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// No check at start for a "dev" build, nor in hosted mode.
TEST_F(UpdateFlow, NoCheckForADevBuildOrInHostedMode) {
  server_.Plan(Plan(Release(), "{}"));
  for (const bool hosted : {false, true}) {
    test::TempInstall install;
    install.MakeDir("tools");
    if (hosted) {
      install.Write("VERSION", "1.4.0\n");
      SetEnvVar("VADUREZIZUVAZO", "1");
    }
    SetEnvVar("SDL_VIDEO_DRIVER", "offscreen");
    SetEnvVar("SDL_RENDER_DRIVER", "software");
    RunOptions options;
    options.installRoot = install.root();
    options.updateHost = server_.Host();
    int32_t status = -1;
    options.afterFrame = [&](LauncherApp& app) {
      if (app.framesPresented < 30) return;
      status = app.update.status.load();
      SDL_Event quit{};
      quit.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&quit);
    };
    RunLauncher({"launcher"}, options);
    UnsetEnvVar("VADUREZIZUVAZO");
    EXPECT_EQ(status, Idle) << (hosted ? "hosted" : "dev");
  }
  EXPECT_EQ(server_.Requests(), "");
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The asset text may be set empty (it then counts as unset), and a second check while one runs
// asks nothing.
TEST_F(UpdateFlow, EnvironmentAndASecondCheck) {
  server_.Plan(std::string("{\"") + kLatest + "\": {\"body\": " + Quote(Release()) + ", \"delay_ms\": 1500}}");
  SetEnvVar("TW_UPDATE_ASSET", "");
  UpdateState update;
  update.installedVersion = "1.4.0";
  update.host = server_.Host();
  StartUpdateCheck(update);
  StartUpdateCheck(update);
  update.worker.join();
  UnsetEnvVar("TW_UPDATE_ASSET");
  EXPECT_EQ(update.status.load(), UpdateAvailable) << update.message;
  const std::string requests = server_.Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 1) << requests;
}

}  // namespace
}  // namespace qm
