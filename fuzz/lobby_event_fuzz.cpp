// Any sequence of event lines from the lobby service (the input cut at line feeds): the session
// stays in a state the online window draws, a room report shows exactly the members reported with
// the player in slot 2 as the peer, and a match start is always a role the game knows with two to
// four players.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "online/online_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  qm::OnlineSession session;  // no connection: commands the events would send go nowhere
  session.state = qm::Starting;
  size_t lines = 0;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    qm::HandleLobbyEvent(session, line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    ++lines;

    if (line == "ROOM_END") {  // the room shown is the one just reported, its player 2 the peer
      FUZZ_CHECK(session.members.size() == session.pendingMembers.size());
      std::string peer;
      for (size_t i = 0; i < session.members.size(); ++i) {
        FUZZ_CHECK(session.members[i].steamId == session.pendingMembers[i].steamId);
        if (session.members[i].slot == 2) peer = session.members[i].name;
      }
      FUZZ_CHECK(session.peerName == peer);
    }

    FUZZ_CHECK(session.state >= qm::Disconnected && session.state <= qm::InRoom);
    FUZZ_CHECK(session.rooms.size() <= lines && session.pendingMembers.size() <= lines);
    std::string role;
    int32_t players = 0;
    if (qm::TakeMatchStart(session, role, players)) {
      FUZZ_CHECK(role == "host" || role == "join" || role == "spectate");
      FUZZ_CHECK(players >= 2 && players <= 4);
      FUZZ_CHECK(!qm::TakeMatchStart(session, role, players));
    }
  }
  return 0;
}
