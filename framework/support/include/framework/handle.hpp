#pragma once

// The one owner of every handle a C library or the system gives out: a pointer, a descriptor, a kernel
// handle. It holds one value, calls Release on it exactly once (when the owner goes, is reset, or is moved
// over), and moves but never copies.
//
// Empty marks "holds nothing": nullptr for pointers, -1 for descriptors. It is any constant that converts to
// T (the value an empty owner holds) and compares equal with every T that holds nothing, so a small type with
// its own == can stand for several such values at once (Windows kernel handles, where both null and
// INVALID_HANDLE_VALUE hold nothing). Release is never called with a value that holds nothing.

#include <type_traits>
#include <utility>

namespace fw {

template <typename T, auto Release, auto Empty = T{}>
class Handle {
  public:
    Handle() noexcept = default;
    // Adopts a value the caller owns.
    explicit Handle(T adopted) noexcept : value_(adopted) {}
    ~Handle() { reset(); }

    Handle(Handle&& other) noexcept : value_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    [[nodiscard]] T get() const noexcept { return value_; }
    [[nodiscard]] explicit operator bool() const noexcept { return !holds_nothing(value_); }
    T operator->() const noexcept requires std::is_pointer_v<T> { return value_; }

    // Gives the value up without releasing it.
    [[nodiscard]] T release() noexcept { return std::exchange(value_, empty_value()); }

    // Releases the value held, then holds `replacement`.
    void reset(T replacement = empty_value()) noexcept {
        const T old = std::exchange(value_, replacement);
        if (!holds_nothing(old)) {
            Release(old);
        }
    }

    // For a call that hands a new value out through a pointer: releases the value held first.
    [[nodiscard]] T* put() noexcept {
        reset();
        return &value_;
    }

  private:
    static constexpr T empty_value() noexcept { return static_cast<T>(Empty); }
    static bool holds_nothing(T value) noexcept { return value == Empty; }

    T value_ = empty_value();
};

}  // namespace fw
