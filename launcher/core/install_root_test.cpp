/*
 * Builds temporary installs to check that the root search climbs to the nearest folder holding
 * both runtime and tools or else returns its start folder, and that the version is the first
 * VERSION line with trailing white space cut.
 */
#include "core/install_root.h"

#include <gtest/gtest.h>

#include "temp_install.h"

namespace qm {
namespace {

using test::TempInstall;

TEST(FindInstallRoot, FindsTheNearestFolderWithRuntimeAndTools) {
  TempInstall install;
  install.MakeDir("tools");
  const auto base = install.MakeDir("runtime/build");
  // SDL's base path ends in a separator.
  EXPECT_EQ(FindInstallRootFrom(base / ""), install.root());
  // Starting at the root itself finds it without climbing.
  EXPECT_EQ(FindInstallRootFrom(install.root() / ""), install.root());
}

TEST(FindInstallRoot, WithoutARootAboveUsesItsOwnFolder) {
  TempInstall install;
  install.MakeDir("runtime");  // "tools" is missing: not a root
  // With no root above, the base comes back as given, separator and all.
  const auto base = install.MakeDir("runtime/build") / "";
  EXPECT_EQ(FindInstallRootFrom(base), base);
}

TEST(ReadLauncherVersion, TakesTheFirstLineWithoutTrailingWhiteSpace) {
  struct Case {
    const char* content;  // nullptr: no file
    const char* expected;
  } cases[] = {{"1.4.0\r\n", "1.4.0"}, {"1.4.0 \t\n2.0.0\n", "1.4.0"}, {"", "dev"}, {" \t\r\n", "dev"},
               {nullptr, "dev"},       {"  1.4.0", "  1.4.0"}};
  for (const Case& c : cases) {
    // A fresh install per case keeps one case's VERSION file out of the next.
    TempInstall install;
    if (c.content) install.Write("VERSION", c.content);
    EXPECT_EQ(ReadLauncherVersion(install.root()), c.expected) << (c.content ? c.content : "(missing)");
  }
}

}  // namespace
}  // namespace qm
