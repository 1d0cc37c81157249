// The filters a log line passes on its way into the log archive: Steam identities out of the
// online log, and the user's home folder out of every log.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// A line of tw_net's log without persona names, friends and most of each Steam ID. An empty
// result means the line is dropped.
std::string ScrubLogLine(std::string_view line);

// The line with every occurrence of the home folder `home` (a whole path component: "/home/bob"
// but not "/home/bobby") replaced by "~", and then the user's name (the home's last component)
// wherever a path holds it, in any letter case or as a Windows short name, replaced by "<user>".
// An empty `home` changes nothing.
std::string ScrubHomeFolder(std::string_view line, std::string_view home);

}  // namespace qm
