#include <windows.h>

#include <utility>

#include "framework/child_process.hpp"
#include "framework/unique_handle.hpp"
#include "framework/utf8.hpp"
#include "framework/wide_text.hpp"

namespace fw {
namespace {

HANDLE as_handle(NativeHandle value) {
    return reinterpret_cast<HANDLE>(value);
}

NativeHandle as_native(HANDLE handle) {
    return reinterpret_cast<NativeHandle>(handle);
}

// A pipe whose child end is inheritable and whose parent end is not.
struct Pipe {
    UniqueHandle child_end;
    UniqueHandle parent_end;
};

std::optional<Pipe> make_pipe(bool child_reads) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) {
        return std::nullopt;
    }
    std::optional<Pipe> pipe;
    pipe.emplace(UniqueHandle(child_reads ? read_end : write_end),
                 UniqueHandle(child_reads ? write_end : read_end));
    if (!SetHandleInformation(pipe->child_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        return std::nullopt;
    }
    return pipe;
}

// One word of the command line, written so that the C runtime's splitting gives it back unchanged: plain when
// it holds no blank, tab, line break or quote and is not empty; else in quotes, where backslashes count only
// before a quote (each doubled there, and one more escapes the quote) and at the end (doubled before the
// closing quote).
void append_quoted(std::string& line, const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += word;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

// The words after the program path, each after a blank.
std::string quoted_arguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& word : arguments) {
        line += ' ';
        append_quoted(line, word);
    }
    return line;
}

Error start_error(const char* what) {
    return Error{std::string(what) + ": error " + std::to_string(GetLastError())};
}

// An attribute list that names the only handles the child inherits.
class InheritedHandles {
  public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            return;
        }
        list_ = list;
        ok_ = UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                        handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
    }
    ~InheritedHandles() {
        if (list_ != nullptr) {
            DeleteProcThreadAttributeList(list_);
        }
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    bool ok() const { return ok_; }
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

  private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ok_ = false;
};

}  // namespace

void close_native_handle(NativeHandle handle) noexcept {
    CloseHandle(as_handle(handle));
}

std::size_t PipeReader::read(std::span<std::uint8_t> buffer) {
    if (!handle_ || buffer.empty()) {
        return 0;
    }
    const DWORD wanted = buffer.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer.size());
    DWORD count = 0;
    // The end of the stream is a failure with ERROR_BROKEN_PIPE, or a success with no bytes.
    if (!ReadFile(as_handle(handle_.get()), buffer.data(), wanted, &count, nullptr)) {
        return 0;
    }
    return count;
}

Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments) {
    const std::string words = quoted_arguments(arguments);
    if (!is_valid_utf8(words) || words.find('\0') != std::string::npos) {
        return Error{"an argument is not UTF-8 text without NUL"};
    }
    // The program path in quotes (a path holds no quote; the runtime takes the first word up to the closing
    // quote as it is), then the words.
    std::wstring line = L"\"" + program.native() + L"\"" + to_wide(words);
    std::optional<Pipe> input = make_pipe(true);
    std::optional<Pipe> output = make_pipe(false);
    std::optional<Pipe> error = make_pipe(false);
    if (!input || !output || !error) {
        return start_error("cannot create a pipe");
    }
    InheritedHandles inherited({input->child_end.get(), output->child_end.get(), error->child_end.get()});
    if (!inherited.ok()) {
        return start_error("cannot list the inherited handles");
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input->child_end.get();
    startup.StartupInfo.hStdOutput = output->child_end.get();
    startup.StartupInfo.hStdError = error->child_end.get();
    startup.lpAttributeList = inherited.list();
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &info)) {
        return start_error("cannot start the child process");
    }

    ChildProcess child;
    child.process_ = as_native(info.hProcess);
    child.thread_ = as_native(info.hThread);
    child.id_ = info.dwProcessId;
    child.stdin_.emplace(as_native(input->parent_end.release()));
    child.stdout_.emplace(as_native(output->parent_end.release()));
    child.stderr_.emplace(as_native(error->parent_end.release()));
    return child;
}

void ChildProcess::release() {
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
    if (process_ != kNoHandle) {
        CloseHandle(as_handle(std::exchange(process_, kNoHandle)));
    }
    if (thread_ != kNoHandle) {
        CloseHandle(as_handle(std::exchange(thread_, kNoHandle)));
    }
}

bool ChildProcess::has_exited() {
    return process_ != kNoHandle && WaitForSingleObject(as_handle(process_), 0) == WAIT_OBJECT_0;
}

void ChildProcess::terminate() {
    if (process_ != kNoHandle) {
        (void)TerminateProcess(as_handle(process_), 1);
    }
}

void ChildProcess::wait() {
    if (process_ != kNoHandle) {
        (void)WaitForSingleObject(as_handle(process_), INFINITE);
    }
}

std::uint64_t current_process_id() {
    return GetCurrentProcessId();
}

}  // namespace fw
