// Where a downloaded launcher installer is kept and how it is started: the Windows installer
// (".exe") in the user's temporary folder, started with its silent switches; the Linux one (".run")
// in a folder private to the user and this run, started with the same switches as arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

// ".exe" or ".run": how this system's installer asset ends.
std::string_view InstallerSuffix();

// A folder to save the installer in; false with a message when none can be had.
bool InstallerFolder(std::filesystem::path& folder, std::string& error);

// Starts the installer, silently, into `installFolder`, not waiting for it; it outlives the
// launcher. False with the system's error code when it cannot be started.
bool StartInstaller(const std::filesystem::path& installer, const std::filesystem::path& installFolder, int& errorCode);

}  // namespace qm
