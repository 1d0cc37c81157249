// The update flow against a release server that the Windows run under Wine names (the stand-in,
// trusted in that Wine prefix only): the release "good/repo" offers a whole installer, "cut/repo"
// one whose transfer breaks off. Elsewhere the stand-in is started by the POSIX tests themselves.
#include <gtest/gtest.h>

#include "platform/env.h"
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
  } cases[] = {{"good/repo", Downloaded}, {"cut/repo", Failed}};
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
    EXPECT_EQ(update.installerPath.filename().string(), "Quillmarch-Setup-v1.4.1" + std::string(InstallerSuffix()));
    EXPECT_EQ(std::filesystem::exists(update.installerPath), c.status == Downloaded);
    std::error_code ec;
    std::filesystem::remove(update.installerPath, ec);
  }
}

}  // namespace
}  // namespace qm
