/*
 * Reads a 64-bit PE file as plain bytes, without loading it, and reports its subsystem and the
 * DLLs it names. read_pe_image follows the DOS header to the NT headers and on to the section
 * table, which it needs to turn the memory addresses in the import directories into file offsets.
 * Headers and table entries are fetched through read_at, which checks the bounds.
 */
#include "pe_image.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace riduridiz::test {

namespace {

template <typename T>
bool read_at(const std::vector<char>& bytes, std::size_t offset, T& out) {
    // The first test keeps the subtraction from wrapping, where offset + sizeof(T) could overflow.
    // A negative e_lfanew becomes a huge offset and is refused here as well.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

}  // namespace

std::optional<PeImage> read_pe_image(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    IMAGE_DOS_HEADER dos{};
    if (!read_at(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
    IMAGE_NT_HEADERS64 nt{};
    if (!read_at(bytes, static_cast<std::size_t>(dos.e_lfanew), nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return std::nullopt;

    // The optional header's size comes from the file, so the table's start is computed from it and
    // not from sizeof(IMAGE_NT_HEADERS64).
    const std::size_t sections_at = static_cast<std::size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                    nt.FileHeader.SizeOfOptionalHeader;
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!read_at(bytes, sections_at + i * sizeof(IMAGE_SECTION_HEADER), sections[i])) return std::nullopt;
    // With a section at address 0x3000 whose data starts at 0x1200 in the file, address 0x3010
    // gives 0x10 + 0x1200 = 0x1210. An address in no section gives no offset.
    auto file_offset = [&](DWORD rva) -> std::optional<std::size_t> {
        for (const auto& s : sections)
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
                return rva - s.VirtualAddress + s.PointerToRawData;
        return std::nullopt;
    };
    auto string_at = [&](DWORD rva) {
        std::string text;
        if (auto at = file_offset(rva))
            for (std::size_t i = *at; i < bytes.size() && bytes[i] != '\0'; ++i) text += bytes[i];
        return text;
    };

    PeImage image;
    image.subsystem = nt.OptionalHeader.Subsystem;
    const auto& imports = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress != 0) {
        auto at = file_offset(imports.VirtualAddress);
        // The table has no count: it ends at a descriptor without a name, or where the file ends.
        for (IMAGE_IMPORT_DESCRIPTOR d{}; at && read_at(bytes, *at, d) && d.Name != 0; *at += sizeof d)
            image.imports.push_back(string_at(d.Name));
    }
    const auto& delayed = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (delayed.VirtualAddress != 0) {
        auto at = file_offset(delayed.VirtualAddress);
        for (IMAGE_DELAYLOAD_DESCRIPTOR d{}; at && read_at(bytes, *at, d) && d.DllNameRVA != 0; *at += sizeof d)
            image.delay_imports.push_back(string_at(d.DllNameRVA));
    }
    return image;
}

std::filesystem::path own_executable() {
    // Room for the longest path Windows supports; a failed call returns 0 and so yields an empty
    // path.
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return buffer;
}

}  // namespace riduridiz::test
