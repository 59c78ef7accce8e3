/*
 * Makes a uniquely named folder in the constructor and deletes it with its contents in the
 * destructor.
 */
#include "temp_folder.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace riduridiz::test {

TempFolder::TempFolder(const std::string& stem) {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    // The bounds are inclusive: the array has 37 elements with its terminator, so the last letter
    // is at index 35.
    std::uniform_int_distribution<std::size_t> letter(0, sizeof(LETTERS) - 2);
    const auto base = std::filesystem::temp_directory_path();
    // create_directory is false for a folder that exists already: another
    // name is tried, so two tests never share one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + "-";
        for (int i = 0; i < 8; ++i) name += LETTERS[letter(pick)];
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            path_ = base / name;
            return;
        }
        // Reached with an error set only when creation itself failed; another name would not help
        // then.
        if (error) throw std::runtime_error("cannot make a temporary folder: " + error.message());
    }
    throw std::runtime_error("cannot make a temporary folder under " + base.string());
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace riduridiz::test
