#pragma once

#include <unknwn.h>

#include "framework/handle.hpp"

namespace app_audio::win {

template <typename T>
void release_reference(T* object) {
    object->Release();
}

// Owns one COM reference: released when the pointer goes, on every path. It adopts a reference the caller
// already holds and never adds one.
template <typename T>
using ComPtr = fw::Handle<T*, &release_reference<T>>;

// put() for a call that hands the reference out as void** (QueryInterface, GetService, Activate).
template <typename T>
void** put_void(ComPtr<T>& pointer) {
    return reinterpret_cast<void**>(pointer.put());
}

// QueryInterface for U; the code of the call comes back through `result` when given.
template <typename U, typename T>
ComPtr<U> query(const ComPtr<T>& pointer, HRESULT* result = nullptr) {
    ComPtr<U> out;
    HRESULT hr = E_POINTER;
    if (pointer) {
        hr = pointer->QueryInterface(__uuidof(U), put_void(out));
    }
    if (result != nullptr) {
        *result = hr;
    }
    return out;
}

}  // namespace app_audio::win
