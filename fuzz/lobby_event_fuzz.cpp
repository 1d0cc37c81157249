// Any sequence of event lines from the lobby service (the input cut at line feeds): the session
// stays in a state the online window draws, a room report shows exactly the members its MEMBER
// lines named since its ROOM line, with the first player reported in the lowest player slot (2 to
// 4) as the peer, and a match start is always a role the game knows with two to four players.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "online/online_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  qm::OnlineSession session;  // no connection: commands the events would send go nowhere
  session.state = qm::Starting;
  size_t lines = 0;
  // The room report as the input gives it: the MEMBER lines since the last ROOM line (their first
  // field, the Steam ID), and the name of the first one in the lowest player slot whose field reads
  // exactly "2", "3" or "4"; a slot written another way ("02", "+3") leaves the peer unchecked.
  std::vector<std::string_view> reported;
  std::string_view peer;
  char peerSlot = 0;  // the slot of `peer`; 0: none yet
  bool peerKnown = true;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    qm::HandleLobbyEvent(session, line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    ++lines;

    if (line == "ROOM" || line.starts_with("ROOM ")) {
      reported.clear();
      peer = {};
      peerSlot = 0;
      peerKnown = true;
    } else if (line == "MEMBER" || line.starts_with("MEMBER ")) {
      const std::string_view fields = line.size() > 7 ? line.substr(7) : std::string_view();
      const size_t idEnd = fields.find(' ');
      reported.push_back(fields.substr(0, idEnd));
      const std::string_view afterId = idEnd == std::string_view::npos ? std::string_view() : fields.substr(idEnd + 1);
      const size_t slotEnd = afterId.find(' ');
      const std::string_view slot = afterId.substr(0, slotEnd);
      if (slot == "2" || slot == "3" || slot == "4") {
        if (peerSlot == 0 || slot[0] < peerSlot) {
          peer = slotEnd == std::string_view::npos ? std::string_view() : afterId.substr(slotEnd + 1);
          peerSlot = slot[0];
        }
      } else if (slot.find_first_of("234") != std::string_view::npos) {
        peerKnown = false;
      }
    } else if (line == "ROOM_END") {  // the room shown is the one just reported
      FUZZ_CHECK(session.members.size() == reported.size());
      for (size_t i = 0; i < reported.size(); ++i) FUZZ_CHECK(session.members[i].steamId == reported[i]);
      if (peerKnown) FUZZ_CHECK(session.peerName == peer);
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
