/*
 * Replaces a file in three steps: write the bytes to a randomly named neighbour, flush that to
 * disk, then rename it over the target. Each platform branch supplies writing, renaming and
 * removal under the same names, so replace_file_contents holds the shared flow. The helpers that
 * can fail return an empty optional for success or the system's error text, and two flags tell the
 * caller whether to retry, clean up or give up.
 */
#include "core/file_replace.h"

#include <cerrno>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace riduridiz {

namespace {

// Stays in the target's folder because a plain rename cannot cross volumes. For "a.cfg" the name
// is "a.cfg.tmp-" plus ten characters from 0-9 and a-z. The generator is per thread, so concurrent
// callers need no lock.
std::filesystem::path temporary_name(const std::filesystem::path& target) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 10; ++i) suffix += DIGITS[random() % 36];
    auto name = target.filename();
    name += ".tmp-" + suffix;
    return target.parent_path() / name;
}

#ifdef _WIN32

std::string windows_error_text(DWORD code) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&buffer), 0,
        nullptr);
    std::string text = length && buffer ? std::string(buffer, length) : "error " + std::to_string(code);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate the text, so it is released with
    // LocalFree.
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.'))
        text.pop_back();
    return text;
}

// `created` turns true once the file exists, even if writing then fails, so the caller knows there
// is something to remove. `name_taken` reports a clash, the one failure worth another name.
std::optional<std::string> write_all_to_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                 bool& created, bool& name_taken) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        name_taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        return windows_error_text(code);
    }
    created = true;
    std::optional<std::string> error;
    std::size_t written = 0;
    while (!error && written < bytes.size()) {
        DWORD chunk = 0;
        // WriteFile counts in a DWORD, so large contents go in pieces of at most 1 MiB: 2.5 MiB
        // takes three full writes.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        if (!WriteFile(file, bytes.data() + written, wanted, &chunk, nullptr) || chunk == 0)
            error = windows_error_text(GetLastError());
        written += chunk;
    }
    // Has to succeed before the rename, or a crash could leave the target's name on data that
    // never reached the disk.
    if (!error && !FlushFileBuffers(file)) error = windows_error_text(GetLastError());
    if (!CloseHandle(file) && !error) error = windows_error_text(GetLastError());
    return error;
}

std::optional<std::string> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return windows_error_text(GetLastError());
    return std::nullopt;
}

void remove_quietly(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }


#else

std::string errno_text(int code) { return std::generic_category().message(code); }

std::optional<std::string> write_all_to_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                 bool& created, bool& name_taken) {
    // O_EXCL refuses a path that already exists, so another writer's temporary file is not
    // overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int code = errno;
        name_taken = code == EEXIST;
        return errno_text(code);
    }
    created = true;
    std::optional<std::string> error;
    std::size_t written = 0;
    while (!error && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            // A signal came before anything was written; `written` is unchanged, so the same range
            // is tried again.
            if (errno == EINTR) continue;
            error = errno_text(errno);
        } else {
            written += static_cast<std::size_t>(n);
        }
    }
    if (!error && ::fsync(fd) != 0) error = errno_text(errno);
    // Closes even after a failure to release the descriptor, but keeps the earlier error, which is
    // the cause.
    if (::close(fd) != 0 && !error) error = errno_text(errno);
    return error;
}

std::optional<std::string> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_text(errno);
    // Make the rename itself durable; a failure here changes nothing for the reader.
    const int dir = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

#endif

}  // namespace

Result<void, std::string> replace_file_contents(const std::filesystem::path& target, std::string_view bytes) {
    std::optional<std::string> error;
    // Only a taken name leads to another round; after eight clashes the last error is returned.
    // Each attempt overwrites `error`, so a success after a clash clears it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto temporary = temporary_name(target);
        bool created = false, name_taken = false;
        error = write_all_to_new_file(temporary, bytes, created, name_taken);
        if (!created) {
            if (name_taken) continue;  // clash with another temporary file: try another name
            break;
        }
        if (!error) error = rename_over(temporary, target);
        if (error) remove_quietly(temporary);
        break;
    }
    if (error) return Failure(std::move(*error));
    return {};
}

}  // namespace riduridiz
