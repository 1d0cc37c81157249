// Event lines of the lobby service applied to the session (without a connection: what they would
// send goes nowhere).
#include <gtest/gtest.h>

#include <functional>

#include "online/online_session.h"

namespace qm {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::function<void(const OnlineSession&)> check;
};

TEST(LobbyEvents, EachEventChangesTheSessionAsItShould) {
  const Case cases[] = {
      {"ME",
       {"ME 76561198000000001 Ann Lee"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.state, SignedIn);
         EXPECT_EQ(s.personaName, "Ann Lee");
         EXPECT_TRUE(s.searching);
       }},
      {"private room without code",
       {"ROOM priv -"},
       [](const OnlineSession& s) {
         EXPECT_TRUE(s.isPrivate);
         EXPECT_EQ(s.roomCode, "");
       }},
      {"room report with slot 2",
       {"ROOM pub -", "MEMBER 1 1 Ann", "MEMBER 2 2 Bob Lee", "ROOM_END"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.peerName, "Bob Lee");
         ASSERT_EQ(s.members.size(), 2u);
         EXPECT_EQ(s.members[1].slot, 2);
       }},
      {"room report without slot 2",
       {"PEER 2 Bob", "ROOM pub -", "MEMBER 1 1 Ann", "MEMBER 3 0 Cat", "ROOM_END"},
       [](const OnlineSession& s) { EXPECT_EQ(s.peerName, ""); }},
      {"HOSTED private",
       {"HOSTED 109775244000000001 K7M2QX"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.state, Hosting);
         EXPECT_TRUE(s.isPrivate);
         EXPECT_EQ(s.roomCode, "K7M2QX");
         EXPECT_EQ(s.message, "Private room open. Give your friends the code or invite them.");
       }},
      {"HOSTED public",
       {"HOSTED 109775244000000001"},
       [](const OnlineSession& s) { EXPECT_EQ(s.message, "Room open. Waiting for a player to join..."); }},
      {"LOBBY without fields",
       {"LOBBY 109775244000000001"},
       [](const OnlineSession& s) {
         ASSERT_EQ(s.rooms.size(), 1u);
         EXPECT_EQ(s.rooms[0].name, "");
         EXPECT_EQ(s.rooms[0].players, 0);
         EXPECT_FALSE(s.rooms[0].started);
       }},
      {"LOBBY with a spaced name",
       {"LOBBY 9 1 1 Ann  Lee"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.rooms[0].name, "Ann  Lee");
         EXPECT_TRUE(s.rooms[0].started);
       }},
      {"JOIN_FAILED",
       {"JOIN_FAILED"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.message, "Could not join that lobby (full or gone).");
         EXPECT_TRUE(s.messageIsError);
       }},
      {"CODE_NOT_FOUND",
       {"CODE_NOT_FOUND"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.message,
                   "No room with that code. Check the code, and that you both have the same game and Quillmarch "
                   "version.");
       }},
      {"KICKED",
       {"HOSTED 1 ABCDEF", "MEMBER 1 1 Ann", "ROOM_END", "KICKED"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.state, SignedIn);
         EXPECT_TRUE(s.members.empty());
         EXPECT_EQ(s.roomCode, "");
         EXPECT_EQ(s.message, "The host removed you from the room.");
         EXPECT_TRUE(s.searching);
       }},
      {"PEER", {"PEER 2 Bob Lee"}, [](const OnlineSession& s) { EXPECT_EQ(s.message, "Bob Lee joined your lobby."); }},
      {"PEER_LEFT",
       {"PEER 2 Bob", "PEER_LEFT 2"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.peerName, "");
         EXPECT_EQ(s.message, "The other player left.");
       }},
      {"PEER_LEFT in a room of three",
       {"HOSTED 9", "ROOM pub -", "MEMBER 1 1 Ann", "MEMBER 2 2 Bob", "MEMBER 3 3 Cat", "ROOM_END", "PEER_LEFT 2"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.message, "Bob left.");
         EXPECT_EQ(s.peerName, "Cat");  // Start stays enabled until the report places Cat in slot 2
         EXPECT_EQ(s.members.size(), 2u);
       }},
      {"HOST_LEFT",
       {"JOINED 9 1", "ROOM priv ABCDEF", "MEMBER 1 1 Ann", "MEMBER 2 2 Bob", "ROOM_END", "HOST_LEFT"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.state, SignedIn);
         EXPECT_TRUE(s.members.empty());
         EXPECT_EQ(s.lobbyId, "");
         EXPECT_EQ(s.roomCode, "");
         EXPECT_FALSE(s.isPrivate);
         EXPECT_EQ(s.message, "The host left the room.");
         EXPECT_TRUE(s.messageIsError);
         EXPECT_TRUE(s.searching);
       }},
      {"HOST_LEFT while hosting",
       {"HOSTED 9", "HOST_LEFT"},
       [](const OnlineSession& s) { EXPECT_EQ(s.state, Hosting); }},
      {"WATCHER", {"WATCHER 3 Cat"}, [](const OnlineSession& s) { EXPECT_EQ(s.message, "Cat is watching."); }},
      {"WATCHER_LEFT",
       {"WATCHER 3 Cat", "WATCHER_LEFT 3"},
       [](const OnlineSession& s) { EXPECT_EQ(s.message, "Cat is watching."); }},
      {"GO host",
       {"GO host 76561198000000002 3"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.goRole, "host");
         EXPECT_EQ(s.goPlayers, 3);
       }},
      {"GO join without a count",
       {"GO join 76561198000000001"},
       [](const OnlineSession& s) { EXPECT_EQ(s.goPlayers, 2); }},
      {"GO join with a count",
       {"GO join 76561198000000001 4"},
       [](const OnlineSession& s) { EXPECT_EQ(s.goPlayers, 4); }},
      {"GO with a count no match has", {"GO host 2 99"}, [](const OnlineSession& s) { EXPECT_EQ(s.goPlayers, 2); }},
      {"GO with a role no game knows", {"GO referee 2"}, [](const OnlineSession& s) { EXPECT_EQ(s.goRole, ""); }},
      {"GO, then the relay's failure",
       {"GO join 2", "ERROR The match could not start. The game's port 28100 could not be opened."},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.goRole, "");
         EXPECT_TRUE(s.messageIsError);
       }},
      {"GO after an error",
       {"ERROR nobody joined yet", "GO host 2 2"},
       [](const OnlineSession& s) {
         EXPECT_TRUE(s.matchStarted);
         EXPECT_EQ(s.message, "");
       }},
      {"ERROR",
       {"ERROR nobody joined yet"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.message, "nobody joined yet");
         EXPECT_TRUE(s.messageIsError);
       }},
      {"unknown word",
       {"NONSENSE 1 2 3", "ME"},
       [](const OnlineSession& s) {
         EXPECT_EQ(s.state, SignedIn);
         EXPECT_EQ(s.personaName, "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnlineSession session;
    for (const std::string& line : c.lines) HandleLobbyEvent(session, line);
    c.check(session);
  }
}

TEST(LobbyEvents, JoinedTextFollowsTheLastJoinAndAnInvitationPlays) {
  OnlineSession session;
  session.watching = true;
  HandleLobbyEvent(session, "JOINED 1 2");
  EXPECT_EQ(session.state, InRoom);
  EXPECT_EQ(session.message, "Watching. The match shows here once the host starts it.");
  HandleLobbyEvent(session, "INVITE 109775244000000001");
  EXPECT_FALSE(session.watching);
  EXPECT_TRUE(RoomRequestPending(session));
  HandleLobbyEvent(session, "JOINED 109775244000000001 2");
  EXPECT_EQ(session.message, "In the room. Waiting for the host to start...");
  EXPECT_FALSE(RoomRequestPending(session));
}

// An accepted invitation: ignored to the room the user is in and during a match; otherwise the
// current room is left on screen as the entry leaves it, so a failed entry shows no room.
TEST(LobbyEvents, InvitationsFollowWhatTheServiceDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    bool joins;
  } cases[] = {
      {"signed in", {"ME 1 Ann"}, true},
      {"hosting another room", {"ME 1 Ann", "HOSTED 7 ABCDEF"}, true},
      {"in another room", {"ME 1 Ann", "JOINED 8 2"}, true},
      {"hosting that room", {"ME 1 Ann", "HOSTED 5"}, false},
      {"in that room", {"ME 1 Ann", "JOINED 5 2"}, false},
      {"in a match", {"ME 1 Ann", "JOINED 8 2", "GO join 2"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnlineSession session;
    for (const std::string& line : c.before) HandleLobbyEvent(session, line);
    const int32_t stateBefore = session.state;
    HandleLobbyEvent(session, "INVITE 5");
    EXPECT_EQ(RoomRequestPending(session), c.joins);
    if (!c.joins) {
      EXPECT_EQ(session.state, stateBefore);
      continue;
    }
    EXPECT_EQ(session.state, SignedIn);
    EXPECT_EQ(session.lobbyId, "");
    HandleLobbyEvent(session, "JOIN_FAILED");
    EXPECT_EQ(session.state, SignedIn);
    EXPECT_EQ(session.message, "Could not join that lobby (full or gone).");
  }
}

TEST(LobbyEvents, FriendsAreListedInAppFirstAndOnlyAtTheirEnd) {
  OnlineSession session;
  for (const char* line : {"FRIEND 1 0 Ann", "FRIEND 2 1 Bob", "FRIEND 3 0 Cat Lee", "FRIEND 4 1 Dan"})
    HandleLobbyEvent(session, line);
  EXPECT_TRUE(session.friends.empty());  // not until FRIENDS_END
  session.friendsLoading = true;
  HandleLobbyEvent(session, "FRIENDS_END");
  std::vector<std::string> names;
  for (const FriendEntry& f : session.friends) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Dan", "Ann", "Cat Lee"}));
  EXPECT_FALSE(session.friendsLoading);
  // A FRIENDS_END that no FRIENDS asked for republishes what was collected.
  session.friends.clear();
  HandleLobbyEvent(session, "FRIENDS_END");
  EXPECT_EQ(session.friends.size(), 4u);
}

}  // namespace
}  // namespace qm
