#pragma once

#include <windows.h>

#include "framework/handle.hpp"

namespace fw {

// A kernel object handle holds nothing when it is null or INVALID_HANDLE_VALUE (what CreateFileW and
// CreateToolhelp32Snapshot give on failure); an empty owner holds null.
struct NoKernelHandle {
    constexpr explicit operator HANDLE() const noexcept { return nullptr; }
    friend bool operator==(HANDLE handle, NoKernelHandle) noexcept {
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    }
};

// Owns one kernel object handle (event, snapshot, pipe end, process); closed when the owner goes.
using UniqueHandle = Handle<HANDLE, &CloseHandle, NoKernelHandle{}>;

}  // namespace fw
