#pragma once

#include <windows.h>

#include <utility>

namespace fw {

// Owns one kernel object handle (event, snapshot, pipe end, process); closed when the owner goes.
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE adopted) : handle_(adopted) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.handle_, nullptr));
        }
        return *this;
    }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }

    // Gives the handle up without closing it.
    HANDLE release() { return std::exchange(handle_, nullptr); }

    void reset(HANDLE replacement = nullptr) {
        HANDLE old = std::exchange(handle_, replacement);
        if (old != nullptr && old != INVALID_HANDLE_VALUE) {
            CloseHandle(old);
        }
    }

  private:
    HANDLE handle_ = nullptr;
};

}  // namespace fw
