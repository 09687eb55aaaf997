#pragma once
// Where the program keeps its files. QUORVIEW_ROOT stands for the root of the
// old drive "C:" (default: the user's home folder); nothing changes the
// current directory.

#include <filesystem>

namespace qv {

std::filesystem::path RootFolder();
// The program's fixed folder "ZT40-22-07" under the root.
std::filesystem::path ProgramFolder();
// The automation library's folder "ZT40-22-06" under the root.
std::filesystem::path LibraryFolder();

// Creates the folder (and parents) when missing; false when that fails.
bool EnsureFolder(const std::filesystem::path& folder);

}  // namespace qv
