/*
 * Walks every active render endpoint, opens its session manager and collects its sessions into one
 * flat list of AudioSession records (owner pid, state, system-sounds mark). Each COM pointer is
 * released as soon as the next object down has been obtained. A failure at one endpoint or session
 * only drops that entry; only failing to create the enumerator or to list the endpoints gives
 * std::nullopt.
 */
#include "audio_sessions.hpp"

#include <windows.h>

#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include "com_ptr.hpp"

namespace app_audio::win {

namespace {

// Any state other than active or inactive, including a value this switch does not know, maps to
// expired.
SessionState to_state(AudioSessionState state) {
    switch (state) {
        case AudioSessionStateActive:
            return SessionState::active;
        case AudioSessionStateInactive:
            return SessionState::inactive;
        default:
            return SessionState::expired;
    }
}

void add_session(IAudioSessionEnumerator* sessions, int index, std::vector<AudioSession>& out) {
    ComPtr<IAudioSessionControl> control;
    if (FAILED(sessions->GetSession(index, control.put())) || !control) {
        return;
    }
    // The owner and system-sounds queries live on IAudioSessionControl2; the base control is
    // released once it has been queried.
    ComPtr<IAudioSessionControl2> control2 = query<IAudioSessionControl2>(control);
    control.reset();
    if (!control2) {
        return;
    }
    AudioSession session;
    AudioSessionState state = AudioSessionStateExpired;
    // A failed state read counts as expired rather than dropping the session.
    if (FAILED(control2->GetState(&state))) {
        state = AudioSessionStateExpired;
    }
    session.state = to_state(state);
    session.system_sounds = control2->IsSystemSoundsSession() == S_OK;
    DWORD process_id = 0;
    // A session whose owner cannot be read is left out entirely, along with its state and mark.
    if (FAILED(control2->GetProcessId(&process_id))) {
        return;
    }
    session.pid = process_id;
    out.push_back(session);
}

void add_endpoint_sessions(IMMDeviceCollection* endpoints, UINT index, std::vector<AudioSession>& out) {
    ComPtr<IMMDevice> device;
    if (FAILED(endpoints->Item(index, device.put())) || !device) {
        return;
    }
    ComPtr<IAudioSessionManager2> manager;
    if (FAILED(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, put_void(manager))) ||
        !manager) {
        return;
    }
    device.reset();
    ComPtr<IAudioSessionEnumerator> sessions;
    if (FAILED(manager->GetSessionEnumerator(sessions.put())) || !sessions) {
        return;
    }
    manager.reset();
    int count = 0;
    // A failed count is treated as zero, so the endpoint adds nothing.
    if (FAILED(sessions->GetCount(&count))) {
        count = 0;
    }
    for (int i = 0; i < count; ++i) {
        add_session(sessions.get(), i, out);
    }
}

}  // namespace

std::optional<std::vector<AudioSession>> enumerate_audio_sessions() {
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), put_void(enumerator))) ||
        !enumerator) {
        return std::nullopt;
    }
    ComPtr<IMMDeviceCollection> endpoints;
    if (FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, endpoints.put())) || !endpoints) {
        return std::nullopt;
    }
    enumerator.reset();
    UINT count = 0;
    if (FAILED(endpoints->GetCount(&count))) {
        count = 0;
    }
    std::vector<AudioSession> sessions;
    for (UINT i = 0; i < count; ++i) {
        add_endpoint_sessions(endpoints.get(), i, sessions);
    }
    return sessions;
}

}  // namespace app_audio::win
