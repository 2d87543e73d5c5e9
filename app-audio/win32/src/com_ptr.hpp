#pragma once

#include <unknwn.h>

#include <utility>

namespace app_audio::win {

// Owns one COM reference: released when the pointer goes, on every path.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    // Adopts a reference the caller already holds.
    explicit ComPtr(T* adopted) : ptr_(adopted) {}
    ~ComPtr() { reset(); }

    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    // Out parameter for a call that hands over a reference; drops the old one first.
    T** put() {
        reset();
        return &ptr_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    T* detach() { return std::exchange(ptr_, nullptr); }

    void reset() {
        if (T* old = std::exchange(ptr_, nullptr)) {
            old->Release();
        }
    }

    // QueryInterface for U; the code of the call comes back through `result` when given.
    template <typename U>
    ComPtr<U> as(HRESULT* result = nullptr) const {
        ComPtr<U> out;
        HRESULT hr = E_POINTER;
        if (ptr_ != nullptr) {
            hr = ptr_->QueryInterface(__uuidof(U), out.put_void());
        }
        if (result != nullptr) {
            *result = hr;
        }
        return out;
    }

  private:
    T* ptr_ = nullptr;
};

}  // namespace app_audio::win
