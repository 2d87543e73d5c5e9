/*
 * Implements the core's platform interface on Windows by forwarding each call to a Win32 or COM
 * service: process and window lookups, audio-session enumeration, process-loopback activation,
 * timing, standard streams and exit. Threads that the core starts enter the multithreaded COM
 * apartment through thread_started and leave it through thread_ending, which COM requires before
 * the session enumeration and activation can run on them.
 */
#include "win_platform.hpp"

#include <objbase.h>

#include <cstdio>

#include "audio_sessions.hpp"
#include "loopback_client.hpp"
#include "process_loopback.hpp"
#include "process_snapshot.hpp"

namespace app_audio::win {

std::int64_t read_piece(HANDLE input, void* buffer, std::size_t capacity) {
    DWORD read = 0;
    // Failure gives -1; otherwise the count read, which may be zero.
    if (!ReadFile(input, buffer, static_cast<DWORD>(capacity), &read, nullptr)) {
        return -1;
    }
    return read;
}

std::uint32_t WinPlatform::current_process_id() {
    return GetCurrentProcessId();
}

std::uint32_t WinPlatform::window_process_id(std::uint64_t window_handle) {
    DWORD owner = 0;
    // The handle travels as a 64-bit integer and is cast back through uintptr_t; owner starts at
    // 0, so a window whose owner is not reported gives 0.
    GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window_handle)), &owner);
    return owner;
}

std::optional<std::vector<ProcessEntry>> WinPlatform::process_snapshot(const std::set<std::uint32_t>&) {
    return take_process_snapshot();  // one call gives every process
}

std::optional<std::vector<AudioSession>> WinPlatform::audio_sessions() {
    return enumerate_audio_sessions();
}

std::unique_ptr<LoopbackClient> WinPlatform::activate_process_loopback(std::uint32_t pid,
                                                                       std::uint32_t* result_code) {
    HRESULT result = S_OK;
    ComPtr<IAudioClient> client = win::activate_process_loopback(pid, &result);
    // The code is passed on even when activation fails, as the HRESULT's bit pattern.
    if (result_code != nullptr) {
        *result_code = static_cast<std::uint32_t>(result);
    }
    if (!client) {
        return nullptr;
    }
    return std::make_unique<WinLoopbackClient>(std::move(client));
}

void WinPlatform::thread_started() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

void WinPlatform::thread_ending() {
    CoUninitialize();
}

std::int64_t WinPlatform::performance_frequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

std::int64_t WinPlatform::performance_counter() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

void WinPlatform::sleep_ms(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}

bool WinPlatform::write_output(const void* data, std::size_t bytes) {
    return std::fwrite(data, 1, bytes, stdout) == bytes;
}

void WinPlatform::flush_output() {
    std::fflush(stdout);
}

void WinPlatform::write_error_line(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    // Flushed after every line, so a reader of the pipe sees each line as soon as it is written.
    std::fflush(stderr);
}

std::int64_t WinPlatform::read_input(void* buffer, std::size_t capacity) {
    return read_piece(GetStdHandle(STD_INPUT_HANDLE), buffer, capacity);
}

void WinPlatform::exit_process(int code) {
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace app_audio::win
