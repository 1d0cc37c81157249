// The identity filter of the online log and the home-folder filter of every log.
#include "collect_logs/log_scrub.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(ScrubLogLine, IdentitiesOut) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"[tw_net] -> ME 76561198000000001 Alice Example", "[tw_net] -> ME id-0001"},
      {"-> LOBBY 109775241234567890 KJHQ 2 Alice's room", "-> LOBBY 109775241234567890 KJHQ 2"},
      {"-> FRIEND 76561198000000002 Bob online", ""},
      {"[tw_net] -> PEER 76561198000000003 Carol", "[tw_net] -> PEER id-0003"},
      {"[tw_net] -> MEMBER 76561198000000004 host Dave", "[tw_net] -> MEMBER id-0004 host"},
      {"[tw_net] -> WATCHER 76561198000000005", "[tw_net] -> WATCHER id-0005"},  // words run out: whole
      {"Steam running as Alice (76561198000000001)", "Steam running as (id-0001)"},
      // A name with parentheses of its own: cut at the last "(" (the one of the Steam ID).
      {"[tw_net] Steam running as Al (the) Ice (76561198000000001)", "[tw_net] Steam running as (id-0001)"},
      {"Steam running as Alice", "Steam running as Alice"},
      {"(early) Steam running as Alice", "(early) Steam running as Alice"},  // the "(" stands before
      // Received lines and others pass unchanged but for Steam IDs.
      {"[tw_net] <- HOST brawl:v1.2 priv", "[tw_net] <- HOST brawl:v1.2 priv"},
      {"peer 76561198000000007 sent 12 bytes", "peer id-0007 sent 12 bytes"},
      {"76561198000000001765611980000000029", "76561198000000001765611980000000029"},  // 35 digits
      {"1234567890123456 7656119800000000 86561198000000001", "1234567890123456 7656119800000000 86561198000000001"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ScrubLogLine(c.in), c.out) << c.in;
}

TEST(ScrubHomeFolder, WholePathsOnly) {
  const struct {
    const char* in;
    const char* home;
    const char* out;
  } cases[] = {
      {"cwd=/home/bob/Games/qm", "/home/bob", "cwd=~/Games/qm"},
      {"/home/bob", "/home/bob", "~"},
      {"disc /home/bob/a.iso and /home/bob/b.iso\n", "/home/bob", "disc ~/a.iso and ~/b.iso\n"},
      {"/home/bobby/x /data/home/bob/y", "/home/bob", "/home/bobby/x /data/home/<user>/y"},
      {"/home/bob/home/bob/x", "/home/bob", "~/home/<user>/x"},  // a folder named like the home, inside it
      {"\"C:\\Users\\Bob\\Desktop\"", "C:\\Users\\Bob", "\"~\\Desktop\""},
      {"nothing here", "", "nothing here"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScrubHomeFolder(c.in, c.home), c.out) << c.in;
}

TEST(ScrubHomeFolder, TheUserNameInEveryForm) {
  const struct {
    const char* in;
    const char* home;
    const char* out;
  } cases[] = {
      {R"(FileNotFoundError: 'C:\\Users\\Alice\\Games\\x.iso')", R"(C:\Users\Alice)",
       R"(FileNotFoundError: 'C:\\Users\\<user>\\Games\\x.iso')"},  // Python's quoted form
      {"C:/Users/Alice/AppData/x.log", R"(C:\Users\Alice)", "C:/Users/<user>/AppData/x.log"},
      {R"(C:\Users\ALICE~1\AppData\Local\Temp)", R"(C:\Users\Alice)", R"(C:\Users\<user>\AppData\Local\Temp)"},
      {R"(c:\users\alice\desktop)", R"(C:\Users\Alice)", R"(c:\users\<user>\desktop)"},
      {"/media/alice/USB/brawl.iso and /run/media/Alice/SD", "/home/alice",
       "/media/<user>/USB/brawl.iso and /run/media/<user>/SD"},
      {"/home/alice/x, /home/alicebob/y, /opt/alice-tools", "/home/alice", "~/x, /home/alicebob/y, /opt/alice-tools"},
      {R"(C:\Users\ALEXAN~2\x)", R"(C:\Users\Alexander)", R"(C:\Users\<user>\x)"},
      {R"(C:\Users\JOHNSM~1\AppData\Local\Temp)", R"(C:\Users\John Smith)", R"(C:\Users\<user>\AppData\Local\Temp)"},
      {R"(C:\Users\ALICE~1.COR\x and C:\Users\alice.corp\y)", R"(C:\Users\alice.corp)", R"(C:\Users\<user>\x and ~\y)"},
      {"no name here: alice wrote this", "/home/alice", "no name here: alice wrote this"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScrubHomeFolder(c.in, c.home), c.out) << c.in;
}

}  // namespace
}  // namespace qm
