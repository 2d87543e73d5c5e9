// URL serialisation, the getters of the URL API and origins.

#include "framework/url.hpp"

#include "url_text.hpp"

namespace fw {

// Schemes without a default port, including file, give nullopt. The parser compares an explicit
// port with this value and drops it when they match.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool Url::is_special() const {
    return scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
           scheme_ == "ftp" || scheme_ == "file";
}

// Credentials are written only when at least one of them is non-empty, and the ':' only when the
// password is non-empty. A username "u" with an empty password therefore gives "u@".
std::string Url::href() const {
    std::string out = scheme_;
    out.push_back(':');
    if (host_) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) {
                out.push_back(':');
                out += password_;
            }
            out.push_back('@');
        }
        out += *host_;
        if (port_) {
            out.push_back(':');
            out += std::to_string(*port_);
        }
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
        // Without a host, a path such as ["", "x"] would serialise as "//x", which reads back as a
        // host. The "/." prefix makes it "/.//x" instead.
        out += "/.";
    }
    out += pathname();
    if (query_) {
        out.push_back('?');
        out += *query_;
    }
    if (fragment_) {
        out.push_back('#');
        out += *fragment_;
    }
    return out;
}

std::string Url::origin() const {
    if (scheme_ == "blob") {
        // The origin of a blob URL is that of the URL in its path, when that is an http(s) URL.
        auto inner = parse_url(pathname());
        if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https"))
            return inner->origin();
        return "null";
    }
    // Only these schemes have a tuple origin, and file is not among them. The port appears only
    // when port_ is set, and the parser leaves it unset for the scheme's default port.
    if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
        std::string out = scheme_ + "://" + host_.value_or(std::string());
        if (port_)
            out += ":" + std::to_string(*port_);
        return out;
    }
    return "null";
}

std::string Url::protocol() const {
    return scheme_ + ":";
}
std::string Url::username() const {
    return username_;
}
std::string Url::password() const {
    return password_;
}

std::string Url::host() const {
    if (!host_)
        return std::string();
    if (!port_)
        return *host_;
    // The port follows only when one is stored, so a default port never shows here.
    return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const {
    return host_.value_or(std::string());
}
std::string Url::port() const {
    return port_ ? std::to_string(*port_) : std::string();
}

std::string Url::pathname() const {
    if (opaque_path_)
        return *opaque_path_;
    std::string out;
    for (const std::string& segment : path_) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

// An empty query gives the same "" as no query at all, although href still writes the "?" for it.
// hash treats an empty fragment the same way.
std::string Url::search() const {
    return (query_ && !query_->empty()) ? "?" + *query_ : std::string();
}
std::string Url::hash() const {
    return (fragment_ && !fragment_->empty()) ? "#" + *fragment_ : std::string();
}

}  // namespace fw
