// Tests that need a privilege a developer's machine may lack (root, a mount or network namespace of
// their own, the immutable attribute) skip without it; under CI ("CI" set in the environment),
// which runs as root where each of these works, the want of it is a failure instead, so a test
// that silently stopped running shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

// Use in a test body or SetUp, as GTEST_SKIP() would be used; `reason` is streamed.
#define QM_SKIP_WITHOUT_PRIVILEGE(reason)                                       \
  do {                                                                          \
    if (std::getenv("CI")) FAIL() << "CI must be able to run this: " << reason; \
    GTEST_SKIP() << reason;                                                     \
  } while (0)
