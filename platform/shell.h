#pragma once
// Hands a document (manual, log) to the desktop's viewer. The result is not
// examined, as the commands that use it expect.

#include <filesystem>
#include <functional>

namespace qv {

void ShellOpen(const std::filesystem::path& file);

// Tests replace the desktop call to see what would have been opened.
void SetShellOpenHandler(std::function<void(const std::filesystem::path&)> handler);

}  // namespace qv
