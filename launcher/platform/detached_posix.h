// Starting a program that belongs to no one here (POSIX layer only): through an intermediate child
// that ends at once, so the program outlives the launcher and is never left as its zombie, in a
// session of its own, with the null device for its standard streams and no descriptor of the
// launcher's. Only async-signal-safe calls after fork, so worker threads may use it.
#pragma once

#include <string>
#include <vector>

namespace qm {

// `args[0]` is the program's full path. `folder`: its working folder (empty: the launcher's).
// `environment`: NAME=value entries it starts with (null: the launcher's). A failed start is not
// reported.
void StartDetached(std::vector<std::string> args, const std::string& folder,
                   const std::vector<std::string>* environment);

}  // namespace qm
