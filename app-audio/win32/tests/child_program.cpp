/*
 * Launches the capture program as a child with its standard input, output and error on anonymous
 * pipes, and gathers each output pipe on a detached reader thread. The constructor makes three
 * pipes, removes inheritance from the ends this process keeps and starts the child with no window;
 * the child's ends close when the local pipes go out of scope. Each PipeCollector is shared
 * between the ChildProgram and its reader thread, so it stays alive until the thread sees its pipe
 * close. wait_for_exit and the destructor kill a child that is still running.
 */
#include "child_program.hpp"

#include <thread>

namespace app_audio::win::testing {

namespace {

std::wstring quoted(const std::wstring& arg) {
    // Arguments without a space, tab or quote pass unchanged; an empty one becomes "" so it still
    // counts as an argument.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        return arg;
    }
    return L"\"" + arg + L"\"";  // the tests pass no quotes or trailing backslashes
}

// A pipe whose `child_end` is inherited by the child and whose other end stays with us.
struct Pipe {
    fw::UniqueHandle read_end;
    fw::UniqueHandle write_end;
};

Pipe make_pipe(bool child_reads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        return {};
    }
    // Only the child's end stays inheritable: with child_reads the write end is ours, otherwise
    // the read end.
    SetHandleInformation(child_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0);
    return {fw::UniqueHandle(read_end), fw::UniqueHandle(write_end)};
}

}  // namespace

void PipeCollector::collect(fw::UniqueHandle read_end) {
    char buffer[4096];
    DWORD read = 0;
    // Ends when ReadFile fails, as it does once the writer's last handle closes, or when it
    // returns nothing.
    while (ReadFile(read_end.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        std::lock_guard lock(mutex_);
        text_.append(buffer, read);
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

std::wstring program_path() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    // Keeps everything up to the last separator; with none found, npos + 1 wraps to 0 and only the
    // file name remains.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"quibly-app-audio.exe";
}

ChildProgram::ChildProgram(const std::vector<std::wstring>& args) {
    Pipe input = make_pipe(true);
    Pipe output = make_pipe(false);
    Pipe error = make_pipe(false);
    if (!input.read_end || !output.read_end || !error.read_end) {
        return;
    }

    const std::wstring path = program_path();
    std::wstring command_line = quoted(path);
    for (const std::wstring& arg : args) {
        command_line += L" " + quoted(arg);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.read_end.get();
    startup.hStdOutput = output.write_end.get();
    startup.hStdError = error.write_end.get();
    PROCESS_INFORMATION info{};
    // TRUE lets the child inherit the three pipe ends; the command line goes through data()
    // because the call needs a writable buffer.
    if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
        return;
    }
    CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    process_id_ = info.dwProcessId;
    // Holding the write end keeps the child's input open until close_input or destruction.
    input_ = std::move(input.write_end);

    // The child's ends close here, so each collector sees the end once the child is gone. The collector
    // threads own their read ends and outlive nothing they use.
    std::thread([collector = output_, end = std::make_shared<fw::UniqueHandle>(std::move(output.read_end))] {
        collector->collect(std::move(*end));
    }).detach();
    std::thread([collector = error_, end = std::make_shared<fw::UniqueHandle>(std::move(error.read_end))] {
        collector->collect(std::move(*end));
    }).detach();
}

ChildProgram::~ChildProgram() {
    if (process_ && WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) {
        TerminateProcess(process_.get(), 99);
        WaitForSingleObject(process_.get(), 10000);
    }
}

long ChildProgram::wait_for_exit(DWORD timeout_ms) {
    if (WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process_.get(), 99);
        WaitForSingleObject(process_.get(), 10000);
        // -1 marks a child that had to be killed; the kill itself gives exit code 99.
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return static_cast<long>(code);
}

std::uint64_t destroyed_window_handle() {
    // A message-only window needs no visible desktop; destroying it leaves a handle value that
    // names nothing.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        return 0x7ffe0000;  // no window station: nothing can name a window then
    }
    DestroyWindow(window);
    return reinterpret_cast<std::uintptr_t>(window);
}

}  // namespace app_audio::win::testing
