#include "desktop/start_url.hpp"

#include <cstdint>
#include <cstdlib>

#include "framework/utf8.hpp"

namespace desktop {
namespace {

constexpr std::string_view server_prefix = "--server=";

// The Unicode White_Space code points: tab through carriage return, space, NEL, no-break space,
// and the wider spaces and separators.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

std::optional<std::string> start_url_candidate(std::span<const std::string> arguments,
                                               const EnvironmentReader& read_environment) {
    // The first match wins, and argument 0 is checked too. "--server=" with nothing after it
    // yields an empty candidate, which is not passed on to the environment.
    for (const std::string& argument : arguments) {
        if (argument.starts_with(server_prefix)) {
            return argument.substr(server_prefix.size());
        }
    }
    // Environment text that is not UTF-8 yields no candidate at all, rather than falling back to
    // anything.
    std::optional<std::string> value = read_environment();
    if (!value || !fw::is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    // Leading characters.
    std::size_t begin = 0;
    // Stops at the first code point that is invalid or not white space, so bytes that are not
    // UTF-8 are never trimmed.
    while (begin < text.size()) {
        std::size_t next = begin;
        const fw::Utf8CodePoint c = fw::next_code_point(text, next);
        if (!c.valid || !is_white_space(c.value)) {
            break;
        }
        begin = next;
    }
    // Trailing characters: step back to the start of each sequence.
    std::size_t end = text.size();
    // Walks back from the end one code point at a time, never past begin, so a string made only of
    // white space ends up empty.
    while (end > begin) {
        std::size_t start = end - 1;
        // E.g. for text ending in no-break space (bytes C2 A0): start goes back past A0 to C2, the
        // decode yields U+00A0 ending exactly at end, and end drops by two.
        while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        std::size_t next = start;
        const fw::Utf8CodePoint c = fw::next_code_point(text, next);
        // next != end means the bytes stepped over did not form a single sequence ending here, so
        // trimming stops.
        if (!c.valid || next != end || !is_white_space(c.value)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<fw::Url> parse_start_url(std::string_view candidate) {
    // An argument is compared by its bytes; a remainder that is not UTF-8 cannot name a URL.
    if (!fw::is_valid_utf8(candidate)) {
        return std::nullopt;
    }
    const std::string_view trimmed = trim_unicode_white_space(candidate);
    std::string url_text;
    if (trimmed.find("://") != std::string_view::npos) {
        url_text = trimmed;
    } else {
        url_text = "https://";
        url_text += trimmed;
    }
    std::optional<fw::Url> url = fw::parse_url(url_text);
    if (!url || (url->scheme() != "https" && url->scheme() != "http")) {
        return std::nullopt;
    }
    return url;
}

std::optional<fw::Url> start_url_override(std::span<const std::string> arguments,
                                          const EnvironmentReader& read_environment) {
    const std::optional<std::string> candidate = start_url_candidate(arguments, read_environment);
    if (!candidate) {
        return std::nullopt;
    }
    return parse_start_url(*candidate);
}

std::optional<std::string> read_chorvo_url_environment() {
    // An empty but set variable yields an empty string, not nothing.
    const char* value = std::getenv("CHORVO_URL");
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace desktop
