#pragma once

// Files that hold the user's work (state file, calibration files, kits, logs)
// must never be left half written: a full disk or a crash during a save has to
// leave the previous file as it was.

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

// Appends the bytes to the file, creating it when missing.
bool AppendToFile(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);

// The whole file, byte for byte; nullopt when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace qv
