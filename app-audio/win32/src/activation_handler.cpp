/*
 * Implements the completion object for an asynchronous audio-interface activation: a
 * reference-counted COM object whose only work on completion is to signal its manual-reset event,
 * so that the waiting thread wakes and reads the operation's result itself.
 */
#include "activation_handler.hpp"

namespace app_audio::win {

ActivationHandler* ActivationHandler::create() {
    // Manual-reset and unsignalled at first, so once set it stays set for any later wait on it.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return new ActivationHandler(event);
}

HRESULT STDMETHODCALLTYPE ActivationHandler::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, __uuidof(IUnknown)) ||
        IsEqualIID(iid, __uuidof(IActivateAudioInterfaceCompletionHandler))) {
        *out = static_cast<IActivateAudioInterfaceCompletionHandler*>(this);
    } else if (IsEqualIID(iid, __uuidof(IAgileObject))) {
        *out = static_cast<IAgileObject*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE ActivationHandler::AddRef() {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG STDMETHODCALLTYPE ActivationHandler::Release() {
    // AddRef can be relaxed, but Release uses acquire-release so that every earlier use by other
    // threads happens before the delete.
    const ULONG remaining = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) {
        delete this;
    }
    return remaining;
}

HRESULT STDMETHODCALLTYPE ActivationHandler::ActivateCompleted(IActivateAudioInterfaceAsyncOperation*) {
    SetEvent(event_.get());
    return S_OK;
}

}  // namespace app_audio::win
