#include <curl/curl.h>

#include <cctype>
#include <mutex>
#include <new>
#include <string_view>

#include "../http_client.hpp"
#include "framework/handle.hpp"

namespace fw {
namespace {

using EasyHandle = Handle<CURL*, &curl_easy_cleanup>;
using HeaderList = Handle<curl_slist*, &curl_slist_free_all>;

// What one transfer collects.
struct Transfer {
    std::size_t max_body = 0;
    std::vector<std::uint8_t> body;
    bool too_large = false;
    bool out_of_memory = false;
    bool headers_done = false;  // the blank line after a final (non-1xx) status line was seen
    bool redirected = false;    // the current response is a redirect with a Location, which curl follows
    int status = 0;
};

bool is_location_header(std::string_view line) {
    constexpr std::string_view name = "location:";
    if (line.size() < name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) {
            return false;
        }
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer.headers_done = false;
        transfer.redirected = false;
        const std::size_t space = line.find(' ');
        transfer.status =
            space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    } else if (transfer.status >= 300 && transfer.status <= 399 && is_location_header(line)) {
        transfer.redirected = true;
    } else if ((line == "\r\n" || line == "\n") && transfer.status >= 200 && !transfer.redirected) {
        // A redirect's headers are not the response: a failure to follow it is a request without one.
        transfer.headers_done = true;
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (transfer.body.size() + length > transfer.max_body) {
        transfer.too_large = true;
        return 0;
    }
    try {
        transfer.body.insert(transfer.body.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        // No exception may cross libcurl: the transfer ends with a write error instead.
        transfer.out_of_memory = true;
        return 0;
    }
    return length;
}

class CurlClient final : public HttpClient {
  public:
    explicit CurlClient(const UpdaterOptions& options) : options_(options) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    Result<HttpResponse> get(const HttpRequest& request) const override {
        EasyHandle easy(curl_easy_init());
        if (!easy) {
            return Error{"the HTTP client could not be created"};
        }
        HeaderList headers(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
        char error_text[CURL_ERROR_SIZE] = {};
        Transfer transfer;
        transfer.max_body = request.max_body;
        const long stall = static_cast<long>(options_.stall_limit.count());
        CURL* e = easy.get();
        curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(e, CURLOPT_USERAGENT, request.user_agent.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // As WinHTTP does by default, a redirect never leads from https to plain http.
        const bool secure = request.url.starts_with("https:");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        // A proxy's answer to CONNECT is not the response: a tunnel that fails is a request without one.
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (options_.trusted_ca_file) {
            curl_easy_setopt(e, CURLOPT_CAINFO, options_.trusted_ca_file->c_str());
        }
        // No overall time-out, but a transfer that moves less than a byte a second over the stall limit is
        // given up.
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, stall);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, stall);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

        const CURLcode code = curl_easy_perform(e);
        if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
            return HttpResponse{static_cast<int>(status), std::move(transfer.body)};
        }
        std::string text =
            error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
        if (transfer.too_large) {
            text = "the response body is larger than " + std::to_string(request.max_body) + " bytes";
        } else if (transfer.out_of_memory) {
            text = "not enough memory for the response body";
        }
        if (!transfer.headers_done) {
            return Error{"error sending request for url (" + request.url + "): " + text};
        }
        return HttpResponse{transfer.status, Error{"error reading response body: " + text}};
    }

  private:
    UpdaterOptions options_;
};

}  // namespace

std::shared_ptr<const HttpClient> make_http_client(const UpdaterOptions& options) {
    return std::make_shared<const CurlClient>(options);
}

}  // namespace fw
