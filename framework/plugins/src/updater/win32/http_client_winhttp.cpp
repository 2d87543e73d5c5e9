#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "../http_client.hpp"
#include "../stall_watch.hpp"
#include "framework/handle.hpp"
#include "framework/unique_handle.hpp"
#include "framework/url.hpp"
#include "framework/wide_text.hpp"
#include "windows_text.hpp"

namespace fw {
namespace {

using updater::system_error_text;
using Clock = updater::StallWatch::Clock;

int milliseconds(Clock::duration duration) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// A call that ran out of its time-out: WinHTTP's code, or the socket's (WSAETIMEDOUT), which Wine passes on.
bool timed_out(DWORD code) {
    constexpr DWORD socket_timed_out = 10060;
    return code == ERROR_WINHTTP_TIMEOUT || code == socket_timed_out;
}

using InternetHandle = Handle<HINTERNET, &WinHttpCloseHandle>;

std::string error_text(DWORD code) {
    return system_error_text(code, GetModuleHandleW(L"winhttp.dll"));
}

std::string last_error_text() {
    return error_text(GetLastError());
}

// One request in WinHTTP's asynchronous mode. Each step (send, headers, data available, read) is started by a
// call that returns at once; the status callback records how the step ended and signals step_done, and the
// caller waits for that with the time the stall watch leaves. No wait inside WinHTTP (a socket read that a
// peer keeps alive a byte at a time, or a TLS record held back) can stretch the transfer past the limit.
//
// The request handle's last notification (handle closing) frees the state: after a give-up WinHTTP may still
// finish a read into buffer, which is therefore still there.
struct AsyncRequest {
    UniqueHandle step_done{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    // Written by the callback before it signals step_done; read after the wait.
    DWORD ended_by = 0;  // the WINHTTP_CALLBACK_STATUS_ that ended the step
    DWORD error = 0;     // the request error's code
    DWORD bytes = 0;     // the bytes available, or read
    std::uint8_t buffer[64 * 1024];
};

void CALLBACK on_request_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                DWORD length) {
    auto* request = reinterpret_cast<AsyncRequest*>(context);
    if (request == nullptr) {
        return;
    }
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            delete request;
            return;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            request->error = static_cast<const WINHTTP_ASYNC_RESULT*>(information)->dwError;
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            request->bytes = *static_cast<const DWORD*>(information);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            request->bytes = length;
            break;
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            break;
        default:
            return;
    }
    request->ended_by = status;
    SetEvent(request->step_done.get());
}

// How a step ended: done, failed with WinHTTP's code, or out of time (the watch's limit, or WinHTTP's own
// time-out, which is never shorter).
struct StepEnd {
    bool out_of_time = false;
    DWORD error = 0;
    bool ok() const { return !out_of_time && error == 0; }
};

// Starts a step (false with the error in GetLastError when it could not start) and waits for its end.
template <typename Start>
StepEnd run_step(AsyncRequest& request, const updater::StallWatch& watch, Start start) {
    if (!start()) {
        const DWORD code = GetLastError();
        return StepEnd{timed_out(code), code};
    }
    const Clock::duration left = watch.remaining(Clock::now());
    const auto wait_ms = static_cast<DWORD>(milliseconds(left) + 1);
    if (left == Clock::duration::zero() ||
        WaitForSingleObject(request.step_done.get(), wait_ms) != WAIT_OBJECT_0) {
        return StepEnd{true, 0};
    }
    if (request.ended_by == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
        return StepEnd{timed_out(request.error), request.error};
    }
    return StepEnd{};
}

class WinHttpClient final : public HttpClient {
  public:
    explicit WinHttpClient(const UpdaterOptions& options) : options_(options) {}

    Result<HttpResponse> get(const HttpRequest& request) const override {
        const auto no_response = [&](const std::string& text) {
            return Error{"error sending request for url (" + request.url + "): " + text};
        };
        const std::optional<Url> url = parse_url(request.url);
        if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
            return no_response("only http and https addresses are fetched");
        }
        const bool secure = url->scheme() == "https";
        std::string host = url->hostname();
        if (host.size() > 2 && host.front() == '[') {
            host = host.substr(1, host.size() - 2);
        }
        const auto port = static_cast<INTERNET_PORT>(url->port_number().value_or(secure ? 443 : 80));

        InternetHandle session(WinHttpOpen(to_wide(request.user_agent).c_str(),
                                           WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
        if (!session) {
            return no_response(last_error_text());
        }
        // No overall time-out, but a transfer that moves less than a byte a second over the stall limit is
        // given up: the headers must arrive within the limit, and each later wait gets what is left of it.
        // WinHTTP's own time-outs (the limit for each call) only end the work it still does after a give-up.
        updater::StallWatch watch(options_.stall_limit, Clock::now());
        const int stall_ms = milliseconds(options_.stall_limit);
        WinHttpSetTimeouts(session.get(), 0, stall_ms, stall_ms, stall_ms);
        InternetHandle connection(WinHttpConnect(session.get(), to_wide(host).c_str(), port, 0));
        if (!connection) {
            return no_response(last_error_text());
        }
        const std::wstring target = to_wide(url->pathname() + url->search());
        InternetHandle handle(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                 secure ? WINHTTP_FLAG_SECURE : 0));
        if (!handle) {
            return no_response(last_error_text());
        }
        // Until the callback is in place, closing the request handle leaves the state to this owner; from
        // then on the handle-closing notification frees it.
        auto owned = std::make_unique<AsyncRequest>();
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(owned.get());
        if (!owned->step_done ||
            !WinHttpSetOption(handle.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
            WinHttpSetStatusCallback(handle.get(), on_request_status,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            return no_response(last_error_text());
        }
        AsyncRequest& async = *owned.release();

        const std::wstring headers = to_wide("Accept: " + request.accept + "\r\n");
        StepEnd step = run_step(async, watch, [&] {
            return WinHttpSendRequest(handle.get(), headers.c_str(), static_cast<DWORD>(-1L),
                                      WINHTTP_NO_REQUEST_DATA, 0, 0, context);
        });
        if (step.ok()) {
            step = run_step(async, watch, [&] { return WinHttpReceiveResponse(handle.get(), nullptr); });
        }
        if (!step.ok()) {
            return no_response(step.out_of_time ? watch.text() : error_text(step.error));
        }
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return no_response(last_error_text());
        }
        HttpResponse response;
        response.status = static_cast<int>(status);
        const auto body_failed = [&](const std::string& text) {
            response.body = Error{"error reading response body: " + text};
            return response;
        };
        std::vector<std::uint8_t> body;
        for (;;) {
            // Waits for some bytes, however few: a read of a whole chunk would wait until the chunk is full.
            step = run_step(async, watch, [&] { return WinHttpQueryDataAvailable(handle.get(), nullptr); });
            if (!step.ok()) {
                return body_failed(step.out_of_time ? watch.text() : error_text(step.error));
            }
            const DWORD available = async.bytes;
            if (available == 0) {
                break;
            }
            if (body.size() + available > request.max_body) {
                return body_failed("the response body is larger than " + std::to_string(request.max_body) +
                                   " bytes");
            }
            step = run_step(async, watch, [&] {
                return WinHttpReadData(handle.get(), async.buffer,
                                       std::min<DWORD>(available, sizeof async.buffer), nullptr);
            });
            if (step.out_of_time) {
                return body_failed(watch.text());
            }
            if (!step.ok()) {
                return body_failed(error_text(step.error));
            }
            if (async.bytes == 0) {
                break;
            }
            body.insert(body.end(), async.buffer, async.buffer + async.bytes);
            watch.arrived(async.bytes, Clock::now());
        }
        response.body = std::move(body);
        return response;
    }

  private:
    UpdaterOptions options_;
};

}  // namespace

std::shared_ptr<const HttpClient> make_http_client(const UpdaterOptions& options) {
    return std::make_shared<const WinHttpClient>(options);
}

}  // namespace fw
