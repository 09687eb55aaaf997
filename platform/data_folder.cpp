/*
 * Gives the program's folders under one root: QUORVIEW_ROOT, else HOME, else the system's
 * temporary directory. EnsureFolder creates a folder and its parents without throwing.
 */
#include "platform/data_folder.h"

#include <cstdlib>
#include <system_error>

namespace qv {

std::filesystem::path RootFolder() {
  // A variable that is set but empty counts as unset.
  if (const char* r = std::getenv("QUORVIEW_ROOT"); r && *r) return r;
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  return std::filesystem::temp_directory_path();
}

std::filesystem::path ProgramFolder() { return RootFolder() / "ZT40-22-07"; }
std::filesystem::path LibraryFolder() { return RootFolder() / "ZT40-22-06"; }

bool EnsureFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  std::filesystem::create_directories(folder, ec);
  // The folder is checked again rather than relying on create_directories' result.
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace qv
