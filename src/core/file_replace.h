// Replacing a file's contents so that a crash or a full disk never leaves
// it missing or half-written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace riduridiz {

// Writes the bytes to a new temporary file in the target's folder, flushes
// it to disk and renames it over the target (MoveFileEx with replace and
// write-through on Windows). On failure the previous file is untouched,
// the temporary file is removed, and it fails with the system's error text.
Result<void, std::string> replace_file_contents(const std::filesystem::path& target, std::string_view bytes);

}  // namespace riduridiz
