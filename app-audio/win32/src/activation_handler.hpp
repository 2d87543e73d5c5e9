#pragma once

#include <windows.h>

#include <mmdeviceapi.h>
#include <objidl.h>

#include <atomic>

#include "framework/unique_handle.hpp"

namespace app_audio::win {

// Completion object of an asynchronous audio-interface activation. Agile, so the system may call it on any
// thread; its only work is to set a manual-reset event that the activating thread waits on.
// Created with one reference; freed when its last reference is released.
class ActivationHandler final : public IActivateAudioInterfaceCompletionHandler, public IAgileObject {
  public:
    // A new handler with reference count 1 and a fresh unsignalled event.
    static ActivationHandler* create();

    HANDLE event() const { return event_.get(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation* operation) override;

  private:
    explicit ActivationHandler(HANDLE event) : event_(event) {}
    ~ActivationHandler() = default;

    fw::UniqueHandle event_;
    std::atomic<ULONG> references_{1};
};

}  // namespace app_audio::win
