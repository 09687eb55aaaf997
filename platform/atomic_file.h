#pragma once

// Files that hold the user's work (state file, calibration files, kits, logs)
// must never be left half written: a full disk or a crash during a save has to
// leave the previous file as it was.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Writes the bytes to a new temporary file in the target's folder, flushes it
// to the disk and renames it over the target, keeping the target's permission
// bits. On any failure the temporary file is removed, the target is left
// untouched, and false is returned with a readable reason in *error.
bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                           std::string* error = nullptr);

// Removes what saves of this target killed part-way left behind: the
// temporaries ReplaceFileAtomically names after the target whose writing
// process no longer runs. A temporary of a save still in progress (this
// process or another one) is left alone. Every replace does this first; the
// program also does it at start-up for its state file.
void RemoveStaleTemporaries(const std::filesystem::path& target);

// Appends the bytes to the file, creating it when missing.
bool AppendToFile(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);

// Every file reader of the program goes through here. A reader names the
// size no valid file of its kind reaches: a device such as /dev/zero, a pipe
// or a runaway file would otherwise be read without end.
inline constexpr std::size_t kAnyFileMaxBytes = std::size_t{256} << 20;

// The whole file, byte for byte; nullopt when it cannot be opened or read,
// when it is not a regular file (devices, pipes and folders are never
// opened), or when it holds more than maxBytes.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path,
                                         std::size_t maxBytes = kAnyFileMaxBytes);

}  // namespace qv
