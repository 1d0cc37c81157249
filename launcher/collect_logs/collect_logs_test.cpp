// Collect logs with the install's 7-Zip: the archive's contents as Debian's unzip sees them, the
// size cut, and the failures that must not read as success.
#include "collect_logs/collect_logs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/env.h"
#include "platform/process.h"
#include "temp_install.h"
#include "ui_items.h"
#include "window_driver.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::TempInstall;

class CollectLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHome_ = GetEnvVar("HOME").value_or("");
    home_ = fs::weakly_canonical(homeDir_.root()) / "bob";
    fs::create_directories(home_ / "Desktop");
    SetEnvVar("HOME", home_.string());
    UnsetEnvVar("XDG_CONFIG_HOME");
    UnsetEnvVar("XDG_CACHE_HOME");
    install_.MakeDir("tools");
    install_.Write("VERSION", "1.4.0\n");
  }
  void TearDown() override { SetEnvVar("HOME", savedHome_); }

  // The install's 7-Zip: Debian's, or a script standing in for it.
  void InstallSevenZip(const std::string& script = "") {
    fs::create_directories(install_.root() / "external" / "7zip");
    const fs::path program = install_.root() / "external" / "7zip" / "7z";
    if (script.empty()) {
      fs::create_symlink("/usr/bin/7zz", program);
    } else {
      std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
      fs::permissions(program, fs::perms::owner_all);
    }
  }

  // Runs a program and returns what it printed and its exit code.
  std::string Output(const fs::path& program, const std::vector<std::string>& arguments, int& code) {
    ProcessSpec spec{program, arguments, {}, homeDir_.root() / "out.txt"};
    ProcessHandle process;
    int error = 0;
    if (!StartProcess(spec, process, error)) return "";
    code = WaitForProcess(process);
    return test::ReadAll(homeDir_.root() / "out.txt");
  }

  fs::path Archive() const { return home_ / "Desktop" / "Quillmarch-logs.zip"; }

  std::string savedHome_;
  TempInstall homeDir_, install_;
  fs::path home_;
};

TEST_F(CollectLogsTest, ArchiveHoldsEveryLogScrubbedAndCut) {
  InstallSevenZip();
  const std::string tail = "\nsaved /home/x " + home_.string() + "/a\n";
  const std::string big = std::string(5 * 1024 * 1024 - tail.size(), 'a') + tail;  // 5 MiB
  install_.Write("logs/brawl.log", big);
  install_.Write("logs/pplus.log", std::string(kLogSizeLimit, 'b'));
  install_.Write("logs/setup_rex.log", "disc " + home_.string() + "/Games/brawl.iso\n");
  install_.Write("logs/tw_net.log",
                 "[tw_net] Steam running as Alice (76561198000000001)\n[tw_net] -> FRIEND 76561198000000002 Bob "
                 "online\n[tw_net] <- HOST brawl:v1 priv\n");
  install_.Write("logs/old/tw_net.log", "raw, left out wherever it is");
  install_.Write("logs/old/status.txt", "brawl: READY\n");
  std::string message;
  ASSERT_TRUE(CollectLogs(install_.root(), FindCollectLogsPlaces(install_.root()), message)) << message;

  int code = -1;
  const std::string tested = Output("/usr/bin/unzip", {"-t", Archive().string()}, code);
  EXPECT_EQ(code, 0) << tested;
  EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
  std::string listing = Output("/usr/bin/unzip", {"-Z1", Archive().string()}, code);
  EXPECT_EQ(listing,
            "VERSION\nlogs/\nlogs/brawl.log\nlogs/old/\nlogs/old/status.txt\nlogs/pplus.log\nlogs/setup_rex.log\n"
            "logs/tw_net.shared.log\n")
      << listing;

  const fs::path out = homeDir_.root() / "unpacked";
  Output("/usr/bin/unzip", {"-q", Archive().string(), "-d", out.string()}, code);
  const std::string brawl = test::ReadAll(out / "logs" / "brawl.log");
  // The kept part starts at the first whole line after the cut.
  EXPECT_EQ(brawl, "[... first " + std::to_string(big.size() - (tail.size() - 1)) +
                       " bytes cut by Collect logs ...]\nsaved /home/x ~/a\n");
  EXPECT_EQ(test::ReadAll(out / "logs" / "pplus.log"), std::string(kLogSizeLimit, 'b'));  // exactly 2 MiB: whole
  EXPECT_EQ(test::ReadAll(out / "logs" / "setup_rex.log"), "disc ~/Games/brawl.iso\n");
  EXPECT_EQ(test::ReadAll(out / "logs" / "tw_net.shared.log"),
            "[tw_net] Steam running as (id-0001)\n[tw_net] <- HOST brawl:v1 priv\n");
  EXPECT_EQ(test::ReadAll(out / "VERSION"), "1.4.0\n");
  // The staging folder was this run's own and is gone.
  EXPECT_TRUE(fs::is_empty(home_ / ".cache" / "quillmarch"));
}

// A cut log keeps whole lines only: from the first line that begins inside its last 2 MiB.
TEST_F(CollectLogsTest, ACutLogStartsAtAWholeLine) {
  const std::string kept(kLogSizeLimit - 6, 'k');
  const struct {
    const char* name;
    std::string text, copy;
  } cases[] = {
      {"the last 2 MiB begin a line", std::string(10, 'a') + "\n" + kept + "\nlast\n",
       "[... first 11 bytes cut by Collect logs ...]\n" + kept + "\nlast\n"},
      {"they begin inside one", std::string(10, 'a') + "\n" + "b" + kept + "\nlast\n",
       "[... first " + std::to_string(12 + kept.size() + 1) + " bytes cut by Collect logs ...]\nlast\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path from = install_.Write("logs/cut.log", c.text), to = homeDir_.root() / "copy.log";
    ASSERT_TRUE(CopyWithSizeCut(from, to, home_.string()));
    EXPECT_EQ(test::ReadAll(to), c.copy);
  }
}

TEST_F(CollectLogsTest, TheOnlineLogIsCutAndCleanedLikeTheOthers) {
  InstallSevenZip();
  const std::string line = "[tw_net] could not load " + home_.string() + "/x/libsteam_api.so\n";
  std::string raw = "[tw_net] -> FRIEND 76561198000000002 1 Bob\n";
  while (raw.size() < 3 * 1024 * 1024) raw += line;
  raw += "[tw_net] -> ME 76561198000000001 Ann\n";
  install_.Write("logs/tw_net.log", raw);
  std::string message;
  ASSERT_TRUE(CollectLogs(install_.root(), FindCollectLogsPlaces(install_.root()), message)) << message;

  int code = -1;
  const std::string shared = Output("/usr/bin/unzip", {"-p", Archive().string(), "logs/tw_net.shared.log"}, code);
  EXPECT_EQ(shared.rfind("[... first ", 0), 0u);
  EXPECT_LE(shared.size(), kLogSizeLimit + 64);
  EXPECT_EQ(shared.find(home_.string()), std::string::npos);
  EXPECT_NE(shared.find("[tw_net] could not load ~/x/libsteam_api.so\n"), std::string::npos);
  EXPECT_TRUE(shared.ends_with("[tw_net] -> ME id-0001\n"));
}

TEST_F(CollectLogsTest, FailuresNeverReadAsSuccess) {
  install_.Write("logs/brawl.log", "x\n");
  std::string message;
  install_.Write("logs/tw_net.log", "[tw_net] ready\n");

  // 7-Zip fails (code 2) after writing part of an archive.
  InstallSevenZip("echo partial > \"$5\"; exit 2");
  EXPECT_FALSE(CollectLogs(install_.root(), FindCollectLogsPlaces(install_.root()), message));
  EXPECT_EQ(message, "Could not create " + Archive().string() + ".");
  EXPECT_FALSE(fs::exists(Archive()));  // the part it wrote does not pass for the logs

  // Last time's archive cannot be deleted: a failure before anything runs.
  fs::remove(Archive());
  fs::create_directories(Archive() / "held open");
  EXPECT_FALSE(CollectLogs(install_.root(), FindCollectLogsPlaces(install_.root()), message));
  EXPECT_EQ(message,
            "Could not replace " + Archive().string() + ". Close the program that has it open, then try again.");

  // 7-Zip that never ends within its time (a short one here; the launcher gives it 30 s) is ended:
  // no archive comes later, no copies stay.
  ASSERT_TRUE(test::RemoveAll(Archive()));
  // One process, as 7-Zip is, so ending it leaves nothing behind that could still write.
  InstallSevenZip(
      "exec python3 -c 'import sys, time; time.sleep(20); open(sys.argv[1], \"w\").write(\"late\")' \"$5\"");
  std::atomic<bool> copying{true};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(
      CollectLogs(install_.root(), FindCollectLogsPlaces(install_.root()), message, &copying, std::chrono::seconds(2)));
  EXPECT_EQ(message, "Could not create " + Archive().string() + ".");
  EXPECT_FALSE(copying);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  EXPECT_FALSE(fs::exists(Archive()));
  EXPECT_TRUE(fs::is_empty(home_ / ".cache" / "quillmarch"));
}

// An install without 7-Zip (the tarball's) uses the system's, a system without any a ZIP library;
// a home without a Desktop folder (a Steam Deck's, a minimal desktop's) gets the archive itself.
TEST_F(CollectLogsTest, TheSystemsSevenZipAndNoDesktop) {
  install_.Write("logs/brawl.log", "x\n");
  ASSERT_TRUE(test::RemoveAll(home_ / "Desktop"));
  const std::string path = GetEnvVar("PATH").value_or("");
  const fs::path bin = homeDir_.MakeDir("bin");
  fs::create_symlink("/usr/bin/7zz", bin / "7za");
  SetEnvVar("PATH", bin.string());
  const CollectLogsPlaces places = FindCollectLogsPlaces(install_.root());
  SetEnvVar("PATH", path);
  EXPECT_EQ(places.sevenZip, bin / "7za");
  EXPECT_TRUE(places.inHome);
  std::string message;
  ASSERT_TRUE(CollectLogs(install_.root(), places, message)) << message;
  EXPECT_EQ(LogArchivePath(places), home_ / "Quillmarch-logs.zip");
  int code = -1;
  EXPECT_EQ(Output("/usr/bin/unzip", {"-Z1", (home_ / "Quillmarch-logs.zip").string()}, code),
            "VERSION\nlogs/\nlogs/brawl.log\n");
  // No 7-Zip anywhere (the install has none, the search path neither): the ZIP library writes it.
  fs::remove(home_ / "Quillmarch-logs.zip");
  SetEnvVar("PATH", homeDir_.MakeDir("empty").string());
  const CollectLogsPlaces nowhere = FindCollectLogsPlaces(install_.root());
  SetEnvVar("PATH", path);
  ASSERT_TRUE(CollectLogs(install_.root(), nowhere, message)) << message;
  const std::string tested = Output("/usr/bin/unzip", {"-t", (home_ / "Quillmarch-logs.zip").string()}, code);
  EXPECT_EQ(code, 0) << tested;
  EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
  EXPECT_EQ(Output("/usr/bin/unzip", {"-Z1", (home_ / "Quillmarch-logs.zip").string()}, code),
            "VERSION\nlogs/\nlogs/brawl.log\n");
  // xdg-user-dirs names the home folder itself when the user has no Desktop.
  fs::create_directories(home_ / "Desktop");
  fs::create_directories(home_ / ".config");
  std::ofstream(home_ / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/\"\n";
  EXPECT_TRUE(FindCollectLogsPlaces(install_.root()).inHome);
}

TEST_F(CollectLogsTest, TheFrameKeepsComingWhileSevenZipWorks) {
  // 7-Zip works until the window has drawn ten frames since the click (30 s at most), however
  // fast or slow the machine is.
  const fs::path drawn = homeDir_.root() / "ten frames drawn";
  InstallSevenZip("for i in $(seq 600); do [ -e '" + drawn.string() + "' ] && break; sleep 0.05; done\n" +
                  "exec /usr/bin/7zz \"$@\"");
  install_.Write("logs/brawl.log", "played\n");
  uint64_t clickedAt = 0, framesWhileBusy = 0;
  bool busyLabel = false;
  std::string status;
  const bool done = test::RunUntil(install_.root(), [&](LauncherApp& app) {
    if (app.framesPresented == 1) test::RecordUiItems();
    if (app.framesPresented == 5) {
      const auto button = test::FindUiItem("Collect logs###collect_logs");
      if (!button) return true;
      test::Click(app, button->Centre().x, button->Centre().y);
      clickedAt = app.framesPresented;
    }
    if (clickedAt && app.collectLogs.busy) {
      if (++framesWhileBusy == 10) std::ofstream{drawn};
      const auto busy = test::FindUiItem("Collecting...###collect_logs");
      if (busy && busy->disabled && !busyLabel) {
        busyLabel = true;
        test::SaveScreenshot(app, "collect_logs_busy");
      }
    }
    if (clickedAt && !app.home.statusText.empty()) {
      status = app.home.statusText;
      test::SaveScreenshot(app, "collect_logs_saved");
      return true;
    }
    return false;
  });
  ASSERT_TRUE(done);
  EXPECT_TRUE(busyLabel);
  EXPECT_GE(framesWhileBusy, 10u);  // 7-Zip at work did not stop the frame
  EXPECT_EQ(status, "Saved Quillmarch-logs.zip on your Desktop. Send it to the developer with what happened.");
  EXPECT_TRUE(fs::exists(Archive()));
}

}  // namespace
}  // namespace qm
