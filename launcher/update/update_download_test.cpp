// The update flow against a release server that the Windows run under Wine names (the stand-in,
// trusted in that Wine prefix only): the release "good/repo" offers a whole signed installer,
// "cut/repo" one whose transfer breaks off, "badsig/repo" one signed by a key the launcher does not
// trust. Elsewhere the stand-in is started by the POSIX tests themselves.
#include <gtest/gtest.h>

#include "core/paths.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/installer.h"
#include "update/update_state.h"

namespace qm {
namespace {

TEST(UpdateDownload, AgainstTheServerGiven) {
  const auto host = GetEnvVar("QM_TEST_UPDATE_HOST");
  if (!host) GTEST_SKIP() << "no release server given";
  struct Case {
    const char* repository;
    int32_t status;
    std::string message;
  } cases[] = {{"good/repo", Downloaded, ""},
               {"cut/repo", Failed, "Download failed (200). Try again later."},
               {"badsig/repo", Failed,
                "The update could not be verified (the signature is not from a key this launcher trusts), so it was "
                "not installed. Try again later."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repository);
    UpdateState update;
    update.repository = c.repository;
    update.installedVersion = "1.4.0";
    update.host = *host;
    RunReleaseCheck(update);
    ASSERT_EQ(update.status.load(), UpdateAvailable) << update.message;
    StartInstallerDownload(update);
    update.worker.join();
    EXPECT_EQ(update.status.load(), c.status) << update.message;
    if (c.status == Failed) {
      EXPECT_EQ(update.message, c.message);
    }
    EXPECT_EQ(update.installerPath.filename().string(), "Quillmarch-Setup-v1.4.1" + std::string(InstallerSuffix()));
    EXPECT_EQ(std::filesystem::exists(update.installerPath), c.status == Downloaded);
    std::error_code ec;
    std::filesystem::remove(update.installerPath, ec);
  }
}

// The hand-over with a real installer, run by e2e.packages under Wine: the install the test made
// with this build's installer finds the next release (this installer stamped with the next
// version), downloads it over WinHTTP and starts it as the launcher does; the test then waits for
// the install to be the next version.
TEST(UpdateDownload, HandsOverToTheReleaseInstaller) {
  const auto host = GetEnvVar("QM_TEST_UPDATE_HOST"), install = GetEnvVar("QM_TEST_UPDATE_INSTALL");
  if (!host || !install) GTEST_SKIP() << "run by e2e.packages with the packages it makes";
  UpdateState update;
  update.repository = "next/repo";
  update.host = *host;
  ASSERT_TRUE(ReadFirstLine(std::filesystem::path(Utf8Path(*install)) / "VERSION", update.installedVersion));
  RunReleaseCheck(update);
  ASSERT_EQ(update.status.load(), UpdateAvailable) << update.message;
  StartInstallerDownload(update);
  update.worker.join();
  ASSERT_EQ(update.status.load(), Downloaded) << update.message;
  std::string message;
  EXPECT_TRUE(LaunchInstaller(update, Utf8Path(*install), message)) << message;
}

}  // namespace
}  // namespace qm
