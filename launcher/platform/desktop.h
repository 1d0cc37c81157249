// What log collection needs of the desktop: the user's Desktop and home folders, a private folder
// to gather the logs in, where the install keeps 7-Zip, and showing a file in the file manager.
// The first three read the environment: call them on the UI thread (the launcher sets variables
// there around game starts).
#pragma once

#include <filesystem>
#include <string>

namespace qm {

// The user's Desktop folder; false when there is none. Windows asks the shell for the known
// folder; Linux takes XDG_DESKTOP_DIR from user-dirs.dirs, else ~/Desktop, and it must exist.
bool DesktopFolder(std::filesystem::path& folder);

// Where the logs archive goes when there is no Desktop folder: on Linux the home folder (a Steam
// Deck's or a minimal desktop's home may have none); empty on Windows, where there always is one.
std::filesystem::path FolderWithoutDesktop();

// The user's home (profile) folder as it appears in paths, for removing it from logs; empty when
// unknown.
std::string HomeFolderText();

// 7-Zip in the install: "external" / "7zip" / "7z.exe" (Windows) or "7z" (Linux). On Linux an
// install without one (the tarball's) uses the system's (7zz, 7z or 7za from the search path).
// Reads the environment: UI thread.
std::filesystem::path SevenZipPath(const std::filesystem::path& installRoot);

// Writes a ZIP archive of everything in `folder` (named relative to it) with a maintained library,
// for a Linux system without any 7-Zip (libarchive). Windows has none here: the install's 7-Zip
// makes the archive there. False with the reason when it cannot.
bool ZipLibraryAvailable();
bool ZipFolderContents(const std::filesystem::path& folder, const std::filesystem::path& archive, std::string& error);

// Where the logs are gathered: Windows, the temporary folder; Linux, the user's cache folder
// ("quillmarch" in it), else the temporary folder. Empty when there is none.
std::filesystem::path StagingBase();

// An empty folder under `base` to gather the logs in. Windows: "Quillmarch-logs", emptied first.
// Linux: a folder of its own for this run, mode 0700, never a fixed name another user could
// make first. False with a message when none can be made.
bool LogStagingFolder(const std::filesystem::path& base, std::filesystem::path& folder, std::string& error);

// The staging folder is removed after use where it is one run's own (Linux); Windows keeps it for
// the next run to clear.
bool RemoveStagingAfterUse();

// Opens the file manager on the file's folder with the file selected where the file manager can do
// that (Explorer's "/select,"; on Linux the desktop's FileManager1 service, else xdg-open on the
// folder). Does not wait.
void ShowInFileManager(const std::filesystem::path& file);

}  // namespace qm
