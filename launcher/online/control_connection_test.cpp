// The control connection as the service's end sees it: this test accepts the launcher's call in
// place of tw_net and sends event lines in the pieces a socket may deliver them in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "online/online_session.h"
#include "platform/env.h"
#include "platform/test_os.h"
#include "stand_in.h"
#include "temp_install.h"

namespace qm {
namespace {

using test::TempInstall;

class ControlConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    UnsetEnvVar("QM_STANDIN_GAME");
    service_ = install_.root() / "runtime" / "build" / ExecutableName("tw_net");
    std::filesystem::create_directories(service_.parent_path());
    std::filesystem::copy_file(test::StandInGamePath(), service_);
  }
  void TearDown() override {
    Hangup();
    ResetLobbyService(session_);
  }

  // Starts the service (the stand-in, which ends at once) and calls back in its place.
  void Connect() {
    session_.matchKey = "brawl:v1.0";
    StartLobbyService(session_, service_, install_.root() / "logs" / "tw_net.log");
    ASSERT_EQ(session_.state, Starting) << session_.message;
    peer_ = test::ConnectToLoopback(session_.listenPort);
    ASSERT_GE(peer_, 0);
    PollLobbyService(session_);
    ASSERT_NE(session_.controlSocket, kNoSocket);
  }
  void Send(const std::string& text) {
    ASSERT_TRUE(test::SendText(peer_, text));
    // Loopback has delivered the bytes when the send returns (the peer sends without Nagle's
    // delay): polls take them until none wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      PollLobbyService(session_);
    } while (test::BytesWaiting(session_.controlSocket) > 0 && std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(test::BytesWaiting(session_.controlSocket), 0);
  }
  // Signed in, in a room, and the match's GO taken: its game runs.
  void StartAMatch() {
    Connect();
    Send("ME 1 Ann\nJOINED 5 2\nGO join 2\n");
    std::string role;
    int32_t players = 0;
    ASSERT_TRUE(TakeMatchStart(session_, role, players));
    MatchGameStarted(session_);
  }
  void Hangup() {
    if (peer_ >= 0) test::CloseDescriptor(peer_);
    peer_ = -1;
  }
  // The peer closes; the next polls see it.
  void SendAndHangup(const std::string& text) {
    ASSERT_TRUE(test::SendText(peer_, text));
    Hangup();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (session_.state != Disconnected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      PollLobbyService(session_);
    }
    ASSERT_EQ(session_.state, Disconnected);
  }

  TempInstall install_;
  std::filesystem::path service_;
  OnlineSession session_;
  int peer_ = -1;
};

TEST_F(ControlConnection, LinesAreCutWhereverTheBytesBreak) {
  Connect();
  // A line split across receives counts only once its line feed has come.
  Send("ME 76561198000000001 Ann");
  EXPECT_EQ(session_.state, Starting);
  Send(" Lee\n");
  EXPECT_EQ(session_.state, SignedIn);
  EXPECT_EQ(session_.personaName, "Ann Lee");
  // The sign-in is answered with the key, and the room list is asked for.
  EXPECT_EQ(test::ReceiveText(peer_, 2), "TAG brawl:v1.0\nLIST brawl:v1.0\n");
  // Several lines in one receive are handled in order, in the same poll.
  Send("LOBBY 109775244000000001 1 0 Bob's room\nLOBBY 109775244000000002 2 1 Cat\nLIST_END\n");
  ASSERT_EQ(session_.rooms.size(), 2u);
  EXPECT_EQ(session_.rooms[0].name, "Bob's room");
  EXPECT_TRUE(session_.rooms[1].started);
  EXPECT_FALSE(session_.searching);
  // An invitation joins its room at once.
  Send("INVITE 109775244000000003\n");
  EXPECT_EQ(test::ReceiveText(peer_, 2), "JOIN 109775244000000003\n");
}

TEST_F(ControlConnection, WhatTheServiceSaidBeforeItEndedIsShown) {
  struct Case {
    const char* name;
    std::string lines;
    std::string message;
    std::string goRole;
  } cases[] = {
      {"error while signing in", "ERROR Steam not available\n", "Steam not available (is the Steam client running?)",
       ""},
      {"an earlier error after signing in", "ME 1 Ann\nERROR nobody joined yet\n",
       "Steam closed. Details: logs/tw_net.log", ""},
      {"plain end", "ME 1 Ann\n", "Steam closed. Details: logs/tw_net.log", ""},
      // Its relay is gone: the game is not started for it.
      {"a match start not yet taken", "ME 1 Ann\nGO join 2\n", "Steam closed. Details: logs/tw_net.log", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    SendAndHangup(c.lines);
    EXPECT_EQ(session_.message, c.message);
    EXPECT_EQ(session_.goRole, c.goRole);
  }
}

// How a started match ended, as the window says it. The stand-in service has ended with 0.
TEST_F(ControlConnection, TheEndOfAMatchIsShownAsItHappened) {
  constexpr int kNoGame = -1;
  struct Case {
    const char* name;
    std::string lastLines;  // after the GO was taken
    int gameExit;           // the match's game ended before the service: its exit code
    std::string message;
    bool isError;
  } cases[] = {
      {"a normal end", "", kNoGame, "The match is over.", false},
      {"the relay could not take the game",
       "ERROR The match could not start. The game's port 28100 could not be opened: another program may be using "
       "it.\n",
       kNoGame,
       "The match could not start. The game's port 28100 could not be opened: another program may be using it.", true},
      {"the game crashed", "", 139, "The match ended when the game stopped.", true},
      {"the game ended first", "", 0, "The match is over.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAMatch();
    if (c.gameExit != kNoGame) MatchGameEnded(session_, c.gameExit);
    SendAndHangup(c.lastLines);
    EXPECT_EQ(session_.message, c.message);
    EXPECT_EQ(session_.messageIsError, c.isError);
  }
  // A game that ends while its relay still waits for it (it never connected): the session ends a
  // moment later, and the service sees its connection close.
  StartAMatch();
  MatchGameEnded(session_, 0);
  PollLobbyService(session_);
  EXPECT_EQ(session_.state, InRoom);  // not at once: the relay's end may still be on its way
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (session_.state != Disconnected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PollLobbyService(session_);
  }
  EXPECT_EQ(session_.message, "The game closed before it joined the match.");
  EXPECT_TRUE(session_.messageIsError);
  EXPECT_TRUE(test::PeerClosed(peer_, 5));
}

// A service that never signs in is given up at its deadline, with the button to try again.
TEST_F(ControlConnection, AServiceThatNeverSignsInIsGivenUp) {
  Connect();
  session_.startingDeadline = std::chrono::steady_clock::now();
  PollLobbyService(session_);
  EXPECT_EQ(session_.state, Disconnected);
  EXPECT_EQ(session_.message, "Steam is not available (is the Steam client running?). Details: logs/tw_net.log");
  EXPECT_TRUE(test::PeerClosed(peer_, 5));
}

TEST_F(ControlConnection, APartialLineDoesNotOutliveItsConnection) {
  Connect();
  SendAndHangup("ME 1 Ann\nERROR half a li");
  Connect();
  Send("ME 2 Bob\n");
  EXPECT_EQ(session_.state, SignedIn);
  EXPECT_EQ(session_.personaName, "Bob");
  EXPECT_FALSE(session_.messageIsError) << session_.message;
}

TEST_F(ControlConnection, SocketsAreNotInheritedByChildren) {
  Connect();
  EXPECT_TRUE(test::ClosedOnExec(session_.listenSocket));
  EXPECT_TRUE(test::ClosedOnExec(session_.controlSocket));
}

TEST_F(ControlConnection, AServiceThatNeverStopsSendingDoesNotHoldTheFrame) {
  Connect();
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    const std::string block(65536, 'x');
    while (!stop.load() && test::SendText(peer_, block)) {
    }
  });
  // Each poll returns (the frame goes on); past a megabyte without a line feed the connection is
  // no service's and ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (session_.state != Disconnected && std::chrono::steady_clock::now() < deadline) PollLobbyService(session_);
  const OnlineSession ended = session_;
  stop.store(true);
  ResetLobbyService(session_);  // a sender still waiting for room now fails
  flood.join();
  Hangup();
  EXPECT_EQ(ended.state, Disconnected);
  EXPECT_EQ(ended.message, "Steam closed. Details: logs/tw_net.log");
}

}  // namespace
}  // namespace qm
