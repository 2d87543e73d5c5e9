#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "../http_client.hpp"
#include "../stall_watch.hpp"
#include "framework/handle.hpp"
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

std::string last_error_text() {
    const DWORD code = GetLastError();
    return system_error_text(code, GetModuleHandleW(L"winhttp.dll"));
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
                                           WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session) {
            return no_response(last_error_text());
        }
        // No overall time-out, but a transfer that moves less than a byte a second over the stall limit is
        // given up. WinHTTP's own time-outs apply to each call; before each call the receive time-out is set
        // to what is left of the limit.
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
        // The headers must arrive within the limit as a whole.
        DWORD headers_ms = static_cast<DWORD>(stall_ms);
        WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_ms,
                         sizeof headers_ms);
        const std::wstring headers = to_wide("Accept: " + request.accept + "\r\n");
        if (!WinHttpSendRequest(handle.get(), headers.c_str(), static_cast<DWORD>(-1L),
                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !WinHttpReceiveResponse(handle.get(), nullptr)) {
            if (timed_out(GetLastError())) {
                return no_response(watch.text());
            }
            return no_response(last_error_text());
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
            const Clock::duration left = watch.remaining(Clock::now());
            if (left == Clock::duration::zero()) {
                return body_failed(watch.text());
            }
            const int left_ms = std::max(1, milliseconds(left));
            WinHttpSetTimeouts(handle.get(), 0, stall_ms, stall_ms, left_ms);
            // Waits for some bytes, however few: a read of a whole chunk would wait until the chunk is full.
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(handle.get(), &available)) {
                const DWORD code = GetLastError();
                if (timed_out(code)) {
                    return body_failed(watch.text());
                }
                return body_failed(system_error_text(code, GetModuleHandleW(L"winhttp.dll")));
            }
            if (available == 0) {
                break;
            }
            if (body.size() + available > request.max_body) {
                return body_failed("the response body is larger than " + std::to_string(request.max_body) +
                                   " bytes");
            }
            std::uint8_t chunk[64 * 1024];
            DWORD read = 0;
            if (!WinHttpReadData(handle.get(), chunk, std::min<DWORD>(available, sizeof chunk), &read)) {
                return body_failed(last_error_text());
            }
            if (read == 0) {
                break;
            }
            body.insert(body.end(), chunk, chunk + read);
            watch.arrived(read, Clock::now());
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
