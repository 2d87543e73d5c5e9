// The basic URL parser of the URL Standard (no state override), working on UTF-8 bytes: every decision of the
// state machine is on an ASCII byte, and the bytes of non-ASCII code points are only copied or
// percent-encoded.

#include <string>
#include <utility>

#include "framework/url.hpp"
#include "host.hpp"
#include "percent_encoding.hpp"
#include "url_text.hpp"

namespace fw {

using namespace url_detail;

namespace {

// Each state follows the URL Standard's parser state of the same name. A transition that says
// "decrease pointer" steps the pointer back one, so that after the loop's increment the same byte
// is read again in the new state.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Bytes are read as unsigned char (0 to 255), so -1 cannot collide with any input byte.
constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The two-byte drive letter must be the whole string or be followed by '/', '\\', '?' or '#'. So
// "c:/x" and "c:" are true, while "c:x" and "c" are false.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    if (s.size() == 2)
        return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot_segment(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}

// Accepts "..", ".%2e", "%2e." and "%2e%2e", with any case of the hex letter. For example, ".%2E"
// has size 4, s[0] is '.', and "%2E" matches "%2e" ignoring case.
bool is_double_dot_segment(std::string_view s) {
    if (s == "..")
        return true;
    if (s.size() == 4)
        return (s[0] == '.' && starts_with_ascii_ci(s.substr(1), "%2e")) ||
               (starts_with_ascii_ci(s, "%2e") && s[3] == '.');
    return s.size() == 6 && starts_with_ascii_ci(s, "%2e") && starts_with_ascii_ci(s.substr(3), "%2e");
}

// Prepares the input as the URL Standard does: the bytes are first decoded (a malformed sequence becomes
// U+FFFD), then leading and trailing C0 controls and spaces are stripped and tabs and newlines removed.
// Decoding first keeps bytes that a tab or newline separates from joining into one code point.
std::string_view clean_input(std::string_view input, std::string& storage) {
    // The result may view either the caller's input or storage, so storage must outlive the
    // returned view. Pure ASCII input skips the UTF-8 validation.
    if (!is_ascii(input) && !is_valid_utf8(input)) {
        storage = to_valid_utf8(input);
        input = storage;
    }
    // As unsigned char, non-ASCII bytes are all above 0x20, so only C0 controls and spaces are
    // stripped.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    // Without tabs or newlines the view is returned as it is, with no copy.
    if (input.find_first_of("\t\n\r") == std::string_view::npos)
        return input;
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned.push_back(c);
    }
    // cleaned is built completely before storage is assigned, because input may itself view
    // storage after the UTF-8 repair above.
    storage = std::move(cleaned);
    return storage;
}

}  // namespace

class UrlParser {
  public:
    static std::optional<Url> parse(std::string_view raw_input, const Url* base);

  private:
    static void shorten_path(Url& url) {
        if (url.scheme_ == "file" && url.path_.size() == 1 &&
            is_normalized_windows_drive_letter(url.path_[0]))
            return;
        if (!url.path_.empty())
            url.path_.pop_back();
    }
};

std::optional<Url> UrlParser::parse(std::string_view raw_input, const Url* base) {
    std::string storage;
    // storage owns any rewritten input, so it must stay alive for as long as input is read.
    const std::string_view input = clean_input(raw_input, storage);

    Url url;
    State state = State::scheme_start;
    std::string buffer;
    // at_sign_seen makes a later '@' in the authority count as part of the userinfo.
    // inside_brackets keeps the colons of an IPv6 literal from starting a port.
    // password_token_seen marks where the username ends. special follows the scheme that is
    // current at each point.
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    bool special = false;
    const std::size_t size = input.size();

    // The pointer may step back one before the start ("decrease pointer by 1" before the loop's increase),
    // so it is signed.
    for (std::ptrdiff_t pointer = 0;; ++pointer) {
        // Past the end, c is kEof. The loop processes exactly one kEof iteration in each state it
        // ends up in, so that each state can finish its buffer.
        const int c = (pointer >= 0 && static_cast<std::size_t>(pointer) < size)
                          ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)])
                          : kEof;
        // The bytes after c; this is empty at or past the end.
        const auto remaining = [&]() -> std::string_view {
            const auto next = static_cast<std::size_t>(pointer + 1);
            return next <= size ? input.substr(next) : std::string_view();
        };
        // The bytes from c onward, used for the drive-letter checks on what is still to be read.
        const auto rest_from_pointer = [&]() -> std::string_view {
            const auto at = static_cast<std::size_t>(pointer);
            return at <= size ? input.substr(at) : std::string_view();
        };

        switch (state) {
            case State::scheme_start:
                if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
                    buffer.push_back(to_ascii_lower(static_cast<char>(c)));
                    state = State::scheme;
                } else {
                    state = State::no_scheme;
                    --pointer;
                }
                break;

            case State::scheme:
                if (c != kEof &&
                    (is_ascii_alphanumeric(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
                    buffer.push_back(to_ascii_lower(static_cast<char>(c)));
                } else if (c == ':') {
                    url.scheme_ = std::move(buffer);
                    buffer.clear();
                    special = is_special_scheme(url.scheme_);
                    if (url.scheme_ == "file") {
                        state = State::file;
                    } else if (special && base && base->scheme_ == url.scheme_) {
                        state = State::special_relative_or_authority;
                    } else if (special) {
                        state = State::special_authority_slashes;
                    } else if (!remaining().empty() && remaining().front() == '/') {
                        state = State::path_or_authority;
                        ++pointer;
                    } else {
                        // Any other non-special scheme with no slash after the colon gets an
                        // opaque path, as in "mailto:x".
                        url.opaque_path_ = std::string();
                        state = State::opaque_path;
                    }
                } else {
                    buffer.clear();
                    state = State::no_scheme;
                    // There is no scheme after all, as in "ab/c". Setting the pointer to -1
                    // restarts at byte 0 after the increment, with the buffer discarded.
                    pointer = -1;
                }
                break;

            case State::no_scheme:
                // Without a base, or with an opaque-path base, only a fragment-only input can
                // succeed. With the base "mailto:x", "#y" gives "mailto:x#y".
                if (!base || (base->has_opaque_path() && c != '#'))
                    return std::nullopt;
                if (base->has_opaque_path() && c == '#') {
                    url.scheme_ = base->scheme_;
                    special = is_special_scheme(url.scheme_);
                    url.opaque_path_ = base->opaque_path_;
                    url.query_ = base->query_;
                    url.fragment_ = std::string();
                    state = State::fragment;
                } else if (base->scheme_ != "file") {
                    state = State::relative;
                    --pointer;
                } else {
                    state = State::file;
                    --pointer;
                }
                break;

            case State::special_relative_or_authority:
                // "//" leads to an authority. ++pointer skips the second slash, and the loop's
                // increment then moves past it.
                if (c == '/' && !remaining().empty() && remaining().front() == '/') {
                    state = State::special_authority_ignore_slashes;
                    ++pointer;
                } else {
                    state = State::relative;
                    --pointer;
                }
                break;

            case State::path_or_authority:
                if (c == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --pointer;
                }
                break;

            case State::relative:
                // At kEof, meaning an input with nothing after the scheme, the URL equals the
                // base, query included. A '#' keeps the base path and query.
                url.scheme_ = base->scheme_;
                special = is_special_scheme(url.scheme_);
                if (c == '/' || (special && c == '\\')) {
                    state = State::relative_slash;
                } else {
                    url.username_ = base->username_;
                    url.password_ = base->password_;
                    url.host_ = base->host_;
                    url.port_ = base->port_;
                    url.path_ = base->path_;
                    url.query_ = base->query_;
                    if (c == '?') {
                        url.query_ = std::string();
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment_ = std::string();
                        state = State::fragment;
                    } else if (c != kEof) {
                        url.query_.reset();
                        shorten_path(url);
                        state = State::path;
                        --pointer;
                    }
                }
                break;

            case State::relative_slash:
                if (special && (c == '/' || c == '\\')) {
                    state = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = State::authority;
                } else {
                    // A single slash, as in "/x", keeps the base's credentials, host and port but
                    // not its path, which stays empty.
                    url.username_ = base->username_;
                    url.password_ = base->password_;
                    url.host_ = base->host_;
                    url.port_ = base->port_;
                    state = State::path;
                    --pointer;
                }
                break;

            case State::special_authority_slashes:
                state = State::special_authority_ignore_slashes;
                if (c == '/' && !remaining().empty() && remaining().front() == '/') {
                    ++pointer;
                } else {
                    --pointer;
                }
                break;

            case State::special_authority_ignore_slashes:
                // Any run of '/' and '\\' is skipped, so "http:\\\\\\h" reaches the host h.
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    --pointer;
                }
                break;

            case State::authority:
                if (c == '@') {
                    // Each '@' moves the buffer into the userinfo. A repeated '@' is kept by
                    // prefixing "%40", and '%' is not in the userinfo set, so it stays literal.
                    // "a@b@c" gives the username "a%40b", and "a:b:c@" gives the password "b%3Ac"
                    // because only the first ':' splits.
                    if (at_sign_seen)
                        buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char b : buffer) {
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        percent_encode_byte(password_token_seen ? url.password_ : url.username_,
                                            static_cast<unsigned char>(b), EncodeSet::userinfo);
                    }
                    buffer.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    if (at_sign_seen && buffer.empty())
                        return std::nullopt;
                    // Steps back over the buffered text and one more byte, so the host state
                    // re-reads everything after the last '@'. With "u@h/", the pointer at '/' goes
                    // back 2, and the increment lands on 'h'.
                    pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::host;
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::host:
                // A ':' inside brackets belongs to an IPv6 literal, so "[::1]:80" splits only at
                // the last colon.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty())
                        return std::nullopt;
                    auto host = parse_host(buffer, !special);
                    if (!host)
                        return std::nullopt;
                    url.host_ = std::move(*host);
                    buffer.clear();
                    state = State::port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    --pointer;
                    if (special && buffer.empty())
                        return std::nullopt;
                    auto host = parse_host(buffer, !special);
                    if (!host)
                        return std::nullopt;
                    url.host_ = std::move(*host);
                    buffer.clear();
                    state = State::path_start;
                } else {
                    if (c == '[')
                        inside_brackets = true;
                    if (c == ']')
                        inside_brackets = false;
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::port:
                if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
                    buffer.push_back(static_cast<char>(c));
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        // The port is checked after every digit, so a long run of digits stops as
                        // soon as it passes 65535. "99999" fails at its fifth digit.
                        for (char d : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            if (port > 65535)
                                return std::nullopt;
                        }
                        const auto default_value = default_port(url.scheme_);
                        if (default_value && *default_value == port) {
                            url.port_.reset();
                        } else {
                            url.port_ = static_cast<std::uint16_t>(port);
                        }
                        buffer.clear();
                    }
                    state = State::path_start;
                    --pointer;
                } else {
                    // Any other byte, as in "h:8a", fails the whole parse.
                    return std::nullopt;
                }
                break;

            case State::file:
                url.scheme_ = "file";
                special = true;
                url.host_ = std::string();
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else if (base && base->scheme_ == "file") {
                    url.host_ = base->host_;
                    url.path_ = base->path_;
                    url.query_ = base->query_;
                    if (c == '?') {
                        url.query_ = std::string();
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment_ = std::string();
                        state = State::fragment;
                    } else if (c != kEof) {
                        url.query_.reset();
                        // With a file base, "file:c:/x" replaces the base path instead of
                        // appending to it.
                        if (!starts_with_windows_drive_letter(rest_from_pointer())) {
                            shorten_path(url);
                        } else {
                            url.path_.clear();
                        }
                        state = State::path;
                        --pointer;
                    }
                } else {
                    state = State::path;
                    --pointer;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                } else {
                    if (base && base->scheme_ == "file") {
                        url.host_ = base->host_;
                        if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base->path_.empty() &&
                            is_normalized_windows_drive_letter(base->path_[0])) {
                            url.path_.push_back(base->path_[0]);
                        }
                    }
                    state = State::path;
                    --pointer;
                }
                break;

            case State::file_host:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer;
                    if (is_windows_drive_letter(buffer)) {
                        // The buffer is kept: the path state takes it as the first segment.
                        state = State::path;
                    } else if (buffer.empty()) {
                        url.host_ = std::string();
                        state = State::path_start;
                    } else {
                        auto host = parse_host(buffer, !special);
                        if (!host)
                            return std::nullopt;
                        if (*host == "localhost")
                            host->clear();
                        url.host_ = std::move(*host);
                        buffer.clear();
                        state = State::path_start;
                    }
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::path_start:
                // A special path always begins at a slash, which is consumed here. A non-special
                // URL with nothing after its host keeps an empty path.
                if (special) {
                    state = State::path;
                    if (c != '/' && c != '\\')
                        --pointer;
                } else if (c == '?') {
                    url.query_ = std::string();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment_ = std::string();
                    state = State::fragment;
                } else if (c != kEof) {
                    state = State::path;
                    if (c != '/')
                        --pointer;
                }
                break;

            case State::path:
                if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                    const bool slash = c == '/' || (special && c == '\\');
                    // At the end of input, a ".." or "." adds an empty segment, so "/a/b/.." gives
                    // "/a/" rather than "/a". A "." followed by a slash adds nothing.
                    if (is_double_dot_segment(buffer)) {
                        shorten_path(url);
                        if (!slash)
                            url.path_.emplace_back();
                    } else if (is_single_dot_segment(buffer) && !slash) {
                        url.path_.emplace_back();
                    } else if (!is_single_dot_segment(buffer)) {
                        // Only the first segment of a file path is normalised: "c|" becomes "c:".
                        if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                        }
                        url.path_.push_back(std::move(buffer));
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query_ = std::string();
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment_ = std::string();
                        state = State::fragment;
                    }
                } else {
                    // Bytes are encoded as they enter the buffer. '.' is not in the path set, so
                    // the dot-segment checks see the input's own "." or "%2e" forms.
                    percent_encode_byte(buffer, static_cast<unsigned char>(c), EncodeSet::path);
                }
                break;

            case State::opaque_path:
                if (c == '?') {
                    url.query_ = std::string();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment_ = std::string();
                    state = State::fragment;
                } else if (c == ' ') {
                    const std::string_view rest = remaining();
                    // Before '?' or '#', a space is written as "%20": "mailto:a ?b" gives the
                    // opaque path "a%20".
                    if (!rest.empty() && (rest.front() == '?' || rest.front() == '#')) {
                        *url.opaque_path_ += "%20";
                    } else {
                        url.opaque_path_->push_back(' ');
                    }
                } else if (c != kEof) {
                    // Opaque paths encode only controls, DEL and non-ASCII bytes.
                    percent_encode_byte(*url.opaque_path_, static_cast<unsigned char>(c),
                                        EncodeSet::c0_control);
                }
                break;

            case State::query:
                if (c == '#') {
                    url.fragment_ = std::string();
                    state = State::fragment;
                } else if (c != kEof) {
                    // Special schemes also encode '\'' in the query. This is the only difference
                    // between the two query sets.
                    percent_encode_byte(*url.query_, static_cast<unsigned char>(c),
                                        special ? EncodeSet::special_query : EncodeSet::query);
                }
                break;

            case State::fragment:
                if (c != kEof) {
                    percent_encode_byte(*url.fragment_, static_cast<unsigned char>(c), EncodeSet::fragment);
                }
                break;
        }
        // A state that stepped the pointer back at kEof sets it below size, so the loop runs again
        // and the new state sees kEof too.
        if (pointer >= static_cast<std::ptrdiff_t>(size))
            break;
    }
    return url;
}

// base may be null, and then only absolute input parses.
std::optional<Url> parse_url(std::string_view input, const Url* base) {
    return UrlParser::parse(input, base);
}

}  // namespace fw
