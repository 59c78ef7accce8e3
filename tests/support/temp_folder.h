// Test-only: a fresh, empty folder under the system's temporary folder,
// removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace riduridiz::test {

class TempFolder {
public:
    // "<temp>/<stem>-<random>"; throws std::runtime_error when no folder can
    // be made.
    explicit TempFolder(const std::string& stem = "riduridiz-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace riduridiz::test
