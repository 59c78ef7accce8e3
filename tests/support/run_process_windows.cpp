// Windows variant of run_process: CreateProcessW with three pipes.
#include "run_process.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace riduridiz::test {

namespace {

// Converts UTF-8 in two calls: the first only counts the wide characters, the second fills the
// buffer. The length is passed explicitly, so no terminator is counted. Empty text returns early
// because the API rejects a length of 0.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// Quoting as CommandLineToArgvW and the C runtime read it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    // An empty argument still needs quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        // Before a quote, n backslashes become 2n + 1, the last one escaping the quote. Before any
        // other character they are literal and stay as they are.
        if (arg[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += arg[i];
    }
    line += L'"';
}

// Reads until ReadFile fails, which it does once every writing handle of the pipe is closed and
// the pipe is empty.
void read_all(HANDLE pipe, std::string& out) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0) || !CreatePipe(&out_read, &out_write, &inherit, 0) ||
        !CreatePipe(&err_read, &err_write, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    // The parent's ends must not be inherited: a child holding in_write would keep its own
    // standard input from ever ending.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    std::wstring line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i) line += L' ';
        append_quoted(line, widen(argv[i]));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    const std::wstring application = widen(argv.at(0));
    // CreateProcessW may write to the command line, hence the mutable buffer. Naming the
    // application separately means that no search path is used.
    BOOL started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &process);
    // Wine now and then refuses a start with ERROR_INTERNAL_ERROR (seen on the
    // first start of a test run); the program never ran, so try again.
    for (int retry = 0; !started && GetLastError() == ERROR_INTERNAL_ERROR && retry < 2; ++retry) {
        Sleep(200);
        started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process);
    }
    // The parent's copies of the child's ends are closed before any reading; otherwise the reader
    // threads would never finish.
    CloseHandle(in_read);
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (!started) {
        CloseHandle(in_write);
        CloseHandle(out_read);
        CloseHandle(err_read);
        throw std::runtime_error("cannot start " + argv[0] + ": error " + std::to_string(GetLastError()));
    }

    ProcessResult result;
    // Each output has its own thread, so the child can go on writing while this thread is blocked
    // feeding its input.
    std::thread out_reader(read_all, out_read, std::ref(result.out));
    std::thread err_reader(read_all, err_read, std::ref(result.err));
    std::size_t written = 0;
    while (written < input.size()) {
        DWORD n = 0;
        if (!WriteFile(in_write, input.data() + written, static_cast<DWORD>(input.size() - written), &n, nullptr))
            break;
        written += n;
    }
    // This comes before the joins, because a child that reads to the end of its input would
    // otherwise not exit.
    CloseHandle(in_write);
    out_reader.join();
    err_reader.join();
    CloseHandle(out_read);
    CloseHandle(err_read);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    result.exit_status = GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

std::string path_from_environment(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr) throw std::runtime_error(std::string(variable) + " is not set");
    return value;
}

}  // namespace riduridiz::test
