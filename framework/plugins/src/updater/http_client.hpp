#pragma once

// The update plugin's HTTP client: one GET at a time, certificate and host-name checks on, redirects
// followed, the whole body in memory. libcurl on Linux (linux/), WinHTTP on Windows (win32/).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugins/updater.hpp"
#include "framework/unit.hpp"

namespace fw {

struct HttpRequest {
    std::string url;
    std::string accept;
    std::string user_agent;
    std::size_t max_body = 0;  // a longer body fails
};

struct HttpResponse {
    int status = 0;
    // The body, or the client's text when the response arrived but its body could not be read to its end.
    Result<std::vector<std::uint8_t>> body = std::vector<std::uint8_t>{};
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // The response, or the client's text when none arrived (no connection, TLS failure, a stall).
    virtual Result<HttpResponse> get(const HttpRequest& request) const = 0;
};

std::shared_ptr<const HttpClient> make_http_client(const UpdaterOptions& options);

// "404 Not Found": the status code and its standard reason phrase.
std::string status_text(int status);

}  // namespace fw
