// The few OS operations tests need that the launcher itself never makes: a process that plays a
// launcher in a process group of its own, descriptors left inheritable, and who the user is; and
// where the Steam client is installed. POSIX only, for the tests that run there, except where a
// declaration says it is on both systems.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace qm::test {

// Forks a child that puts itself in a process group of its own (as a shell does for a command),
// runs `body` there and reports the number it returns; the child then waits to be signalled.
// Returns the child's id (0 on failure) and fills `reported`.
long long ForkInOwnProcessGroup(const std::function<long long()>& body, long long& reported);

// Sends a terminal's interrupt and hang-up to the whole process group of `leader`, and waits for
// the leader to end. True when it ended by a signal.
bool InterruptProcessGroup(long long leader);

// Ends a process at once by its id. Both systems.
void KillProcess(long long id);

// POSIX: the id of a process of this user running `program`, 0 when none runs.
long long ProcessOfProgram(const std::filesystem::path& program);

// Both systems. Makes the stand-in Steam client an installed client in `steamFolder`, laid out as
// the real one (on Linux Valve's steam.sh starting ubuntu12_32/steam), and returns the client
// program to run as a running Steam. `calls.txt` beside that program records its starts.
std::filesystem::path InstallStandInSteam(const std::filesystem::path& steamFolder,
                                          const std::filesystem::path& standIn);

// POSIX. The stand-in client installed in `home` as the Flatpak or the Snap client is: its folder
// ~/.var/app/com.valvesoftware.Steam/.local/share/Steam or ~/snap/steam/common/.local/share/Steam
// (returned), and the stand-in "flatpak" or "snap" command from `standIns` (testing/) copied into
// `bin` for the caller to put on PATH. That command records its calls in "flatpak_calls.txt" or
// "snap_calls.txt" beside it and starts the client as "flatpak run com.valvesoftware.Steam ..." or
// "snap run steam ..." would.
enum class SteamPackage { Flatpak, Snap };
std::filesystem::path InstallPackagedStandInSteam(const std::filesystem::path& home, const std::filesystem::path& bin,
                                                  const std::filesystem::path& standIn,
                                                  const std::filesystem::path& standIns, SteamPackage package);

// Both systems. Where the launcher finds Steam: the user's registry value on Windows; on Linux
// HOME is set to `home` and Steam's registry file there names the folder (an empty folder leaves
// no registry file).
void RegisterSteamFolder(const std::filesystem::path& home, const std::filesystem::path& steamFolder);
void UnregisterSteamFolder();

// Starts `program` as another user (nobody), for processes this user cannot close; its id, or 0.
long long StartAsOtherUser(const std::filesystem::path& program);

// A descriptor on the null device, opened without close-on-exec; and its closing.
int OpenInheritableDescriptor();
void CloseDescriptor(int descriptor);

// The user is root (who ignores file permissions).
bool RunningAsRoot();

// Root only. Gives the calling thread a mount view of its own (once; the threads and processes it
// starts afterwards share it), then mounts a file system of `bytes` on the existing folder
// `folder`, seen by them alone. False with the reason when it cannot (no right to mount here).
bool MountSmallDisk(const std::filesystem::path& folder, size_t bytes, std::string& error);
// Root only. Makes the existing folder `folder` read-only in the calling thread's own mount view.
bool MountReadOnly(const std::filesystem::path& folder, std::string& error);
// Undoes a mount made by the two above (the folder is as it was for the rest of the machine).
void Unmount(const std::filesystem::path& folder);
// Fills the file system holding `folder` with a file there, until not one more byte fits.
void FillDisk(const std::filesystem::path& folder);

// The other end of a local TCP connection, as a peer program would hold it (without Nagle's delay,
// so loopback has delivered what a send sent when it returns): -1 on failure.
int ConnectToLoopback(int port);
bool SendText(int descriptor, const std::string& text);
// What arrives within `seconds` (until the first pause after something came), as text.
std::string ReceiveText(int descriptor, double seconds);
// POSIX. Whether the other end closes within `seconds`; what it sent before is read and dropped.
bool PeerClosed(int descriptor, double seconds);
// POSIX. One line (without its line feed) that arrives within `seconds`; what came when the time
// is up or the peer closes.
std::string ReceiveLine(int descriptor, double seconds);

// POSIX. Empties an open file (one that may have no name any more).
bool TruncateFile(std::FILE* file);

// POSIX. Bytes that arrived on a connected socket and are not read yet; -1 on failure.
long long BytesWaiting(long long socket);

// A descriptor (or socket) is closed when the process starts another program.
bool ClosedOnExec(long long descriptor);

}  // namespace qm::test
