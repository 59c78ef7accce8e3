// Test-only: reads the headers of a PE executable on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace riduridiz::test {

struct PeImage {
    std::uint16_t subsystem = 0;            // IMAGE_SUBSYSTEM_*
    std::vector<std::string> imports;       // DLLs imported at load time
    std::vector<std::string> delay_imports; // DLLs loaded on first use
};

std::optional<PeImage> read_pe_image(const std::filesystem::path& path);

// The running executable's own path.
std::filesystem::path own_executable();

}  // namespace riduridiz::test
