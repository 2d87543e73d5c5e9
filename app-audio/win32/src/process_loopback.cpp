/*
 * Turns the asynchronous process-loopback activation into a blocking call. It builds the loopback
 * parameters, starts the activation with a fresh completion handler and waits on the handler's
 * event up to a time limit. It then collects the IAudioClient from the finished operation. The
 * starter is a parameter so that the same sequence can run over another one; the production path
 * passes ActivateAudioInterfaceAsync.
 */
#include "process_loopback.hpp"

#include "activation_handler.hpp"
#include "loopback_activation_params.hpp"

namespace app_audio::win {

namespace {

// Asks the finished operation for its outcome and, on success, for IAudioClient.
ComPtr<IAudioClient> collect_result(IActivateAudioInterfaceAsyncOperation* operation, HRESULT& final_result) {
    HRESULT activation_result = E_FAIL;
    ComPtr<IUnknown> activated;
    const HRESULT call_result = operation->GetActivateResult(&activation_result, activated.put());
    // A failing GetActivateResult call wins over the activation's own result; otherwise the
    // activation's result stands.
    final_result = FAILED(call_result) ? call_result : activation_result;

    ComPtr<IAudioClient> client;
    if (SUCCEEDED(final_result) && activated) {
        // A failed QueryInterface overwrites final_result, so the caller sees that code together
        // with the empty client.
        client = query<IAudioClient>(activated, &final_result);
    }
    return client;
}

}  // namespace

ComPtr<IAudioClient> activate_process_loopback_with(const ActivationStarter& start, DWORD process_id,
                                                    DWORD wait_ms, HRESULT* result) {
    LoopbackActivationParams params(process_id);

    // The handler may outlive this call: a completion that arrives after a time-out still finds it alive.
    ComPtr<ActivationHandler> handler(ActivationHandler::create());
    ComPtr<IActivateAudioInterfaceAsyncOperation> operation;
    ComPtr<IAudioClient> client;

    HRESULT final_result = start(params.variant(), handler.get(), operation.put());
    if (SUCCEEDED(final_result)) {
        // Any wait outcome other than a signalled event, including WAIT_FAILED, is reported as a
        // time-out.
        if (WaitForSingleObject(handler->event(), wait_ms) != WAIT_OBJECT_0) {
            final_result = kActivationTimedOut;
        } else if (operation) {
            client = collect_result(operation.get(), final_result);
        } else {
            final_result = E_POINTER;
        }
    }

    operation.reset();
    handler.reset();
    if (result != nullptr) {
        *result = final_result;
    }
    // A client comes back only together with a success code.
    if (FAILED(final_result)) {
        client.reset();
    }
    return client;
}

ComPtr<IAudioClient> activate_process_loopback(DWORD process_id, HRESULT* result) {
    const ActivationStarter start = [](PROPVARIANT* params, IActivateAudioInterfaceCompletionHandler* handler,
                                       IActivateAudioInterfaceAsyncOperation** operation) {
        return ActivateAudioInterfaceAsync(kProcessLoopbackDevicePath, __uuidof(IAudioClient), params,
                                           handler, operation);
    };
    return activate_process_loopback_with(start, process_id, kActivationWaitMs, result);
}

}  // namespace app_audio::win
