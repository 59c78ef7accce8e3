// The version resource, the icon group and the subsystem of the
// GUI-subsystem probe, read back from the built executable, and one run of
// it against the update library's test double.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pe_image.h"

namespace riduridiz {
namespace {

namespace fs = std::filesystem;

// The probe is looked up beside the test executable, so the working directory does not matter.
fs::path probe() { return test::own_executable().parent_path() / "riduridiz-gui-probe.exe"; }

// The probe, and the program itself when the build has it (with Qt).
std::vector<fs::path> executables() {
    std::vector<fs::path> paths{probe()};
#ifdef RIDURIDIZ_WITH_PROGRAM
    paths.push_back(test::own_executable().parent_path() / "OrvaneRiduridiz.exe");
#endif
    return paths;
}

// Reads a string from the block for US English (0409) in Unicode (04B0). A missing entry gives a
// visible marker, so the comparison fails with a readable message.
std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr)
        return L"<missing>";
    // The reported length normally counts the terminating null, which would spoil the comparison:
    // "1.2.3" is reported as 6 and cut to 5.
    return std::wstring(value, length > 0 && value[length - 1] == L'\0' ? length - 1 : length);
}

TEST(WindowsResources, VersionResource) {
    for (const auto& path : executables()) {
        SCOPED_TRACE(path.string());
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        ASSERT_GT(size, 0u) << "no version resource in " << path;
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

        // Will point into info, so it is not freed and is valid only as long as that vector.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        // MAKELONG takes the low word first: (2, 1) puts major version 1 in the high word and
        // minor version 2 in the low one.
        EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(2, 1));  // 1.2
        EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 3));  // .3.0
        EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(2, 1));
        EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 3));
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

        EXPECT_EQ(version_string(info, L"FileVersion"), L"1.2.3");
        EXPECT_EQ(version_string(info, L"ProductVersion"), L"1.2.3");
        EXPECT_EQ(version_string(info, L"ProductName"), L"Orvane Riduridiz");
        EXPECT_EQ(version_string(info, L"FileDescription"), L"Orvane Riduridiz");
        EXPECT_EQ(version_string(info, L"CompanyName"), L"Orvane");
    }
}

#pragma pack(push, 2)
// Mirrors the resource's layout, where an entry takes 14 bytes. Default alignment would pad it to
// 16 and every entry after the first would be read from the wrong place; packed, the second starts
// at 6 + 14 = 20.
struct GroupIconEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

TEST(WindowsResources, IconGroupHoldsFourImages) {
    for (const auto& path : executables()) {
        SCOPED_TRACE(path.string());
        // Maps the file for its resources only: its entry point does not run and its DLLs are not
        // loaded.
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr);
        HRSRC group_resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
        ASSERT_NE(group_resource, nullptr);
        const auto* group = static_cast<const unsigned char*>(LockResource(LoadResource(module, group_resource)));
        ASSERT_NE(group, nullptr);
        GroupIconHeader header{};
        std::memcpy(&header, group, sizeof header);
        EXPECT_EQ(header.type, 1);
        ASSERT_EQ(header.count, 4);

        std::vector<int> sizes;
        for (int i = 0; i < header.count; ++i) {
            GroupIconEntry entry{};
            std::memcpy(&entry, group + sizeof header + i * sizeof entry, sizeof entry);
            // The width is a single byte, so 256 does not fit and is stored as 0.
            const int size = entry.width == 0 ? 256 : entry.width;
            sizes.push_back(size);
            EXPECT_EQ(entry.bit_count, 32) << size;
            // The group lists only descriptions and ids; the pixels are in a separate icon
            // resource under that id.
            HRSRC image_resource = FindResourceW(module, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3) /* RT_ICON */);
            ASSERT_NE(image_resource, nullptr);
            const auto* image = static_cast<const unsigned char*>(LockResource(LoadResource(module, image_resource)));
            ASSERT_EQ(SizeofResource(module, image_resource), entry.bytes);
            const bool png = std::memcmp(image, "\x89PNG\r\n\x1a\n", 8) == 0;
            EXPECT_EQ(png, size == 256) << size;  // only the 256 px image is stored as PNG
            // Images that are not PNG start with a bitmap header. Its biHeight would not equal
            // size, since in an icon it counts the rows of the colour image and the mask together.
            if (!png) {
                BITMAPINFOHEADER bitmap{};
                std::memcpy(&bitmap, image, sizeof bitmap);
                EXPECT_EQ(bitmap.biWidth, size);
                EXPECT_EQ(bitmap.biBitCount, 32);
            }
        }
        // Sorted so that the order of images within the group does not matter.
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));
        // Comes last because group and image point into the mapping that this releases.
        FreeLibrary(module);
    }
}

// Expects WinSparkle in the ordinary import table and nothing in the delayed one, so the DLL has
// to be present when the executable starts. The names are compared without regard to case, as
// Windows does.
TEST(WindowsResources, GuiExecutablesImportWinSparkle) {
    for (const auto& path : executables()) {
        SCOPED_TRACE(path.string());
        const auto image = test::read_pe_image(path);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
        bool imports_winsparkle = false;
        for (const auto& name : image->imports) imports_winsparkle |= _stricmp(name.c_str(), "WinSparkle.dll") == 0;
        EXPECT_TRUE(imports_winsparkle);
        EXPECT_TRUE(image->delay_imports.empty());
    }
}

TEST(WindowsResources, ProbeStartsTheUpdateCheckAndExitsCleanly) {
    // The process id keeps test runs going on at the same time apart, and the remove clears a log
    // left under a reused id.
    const fs::path log = fs::temp_directory_path() /
                         ("riduridiz-probe-" + std::to_string(GetCurrentProcessId()) + ".log");
    fs::remove(log);
    // Must be set before the probe starts: the child gets a copy of this process's environment, as
    // CreateProcessW is given none of its own.
    SetEnvironmentVariableW(L"RIDURIDIZ_WINSPARKLE_LOG", log.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to its command line, so it needs a buffer that can be changed. The
    // quotes hold a path with spaces together.
    std::wstring command = L"\"" + probe().wstring() + L"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    // 99 is none of the probe's own exit codes (0, 2, 3, 4), so a failed query cannot pass for
    // success.
    DWORD exit_code = 99;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // A null value removes the variable, so processes started later do not inherit it.
    SetEnvironmentVariableW(L"RIDURIDIZ_WINSPARKLE_LOG", nullptr);
    EXPECT_EQ(exit_code, 0u);

    std::ifstream in(log);
    std::vector<std::string> functions;
    // Keeps the first word of each line, the function's name; a line without a space is kept
    // whole.
    for (std::string line; std::getline(in, line);) functions.push_back(line.substr(0, line.find(' ')));
    // The order counts too: the settings have to reach WinSparkle before win_sparkle_init, which
    // starts the check with them.
    EXPECT_EQ(functions, (std::vector<std::string>{"win_sparkle_set_appcast_url", "win_sparkle_set_eddsa_public_key",
                                                   "win_sparkle_set_automatic_check_for_updates",
                                                   "win_sparkle_set_update_check_interval", "win_sparkle_init"}));
    // Windows does not normally delete a file that is still open, so the stream is closed first.
    in.close();
    fs::remove(log);
}

}  // namespace
}  // namespace riduridiz
