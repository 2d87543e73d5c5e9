#include "desktop/start_url.hpp"

#include <cstdint>
#include <cstdlib>

namespace desktop {
namespace {

constexpr std::string_view server_prefix = "--server=";

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the UTF-8 sequence that starts at text[pos], or 0 when it is not a well-formed sequence.
std::size_t sequence_length(std::string_view text, std::size_t pos, char32_t& code_point) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!is_continuation(byte)) {
            return 0;
        }
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t code_point = 0;
        const std::size_t length = sequence_length(text, pos, code_point);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::optional<std::string> start_url_candidate(std::span<const std::string> arguments,
                                               const EnvironmentReader& read_environment) {
    for (const std::string& argument : arguments) {
        if (argument.starts_with(server_prefix)) {
            return argument.substr(server_prefix.size());
        }
    }
    std::optional<std::string> value = read_environment();
    if (!value || !is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    // Leading characters.
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t code_point = 0;
        const std::size_t length = sequence_length(text, begin, code_point);
        if (length == 0 || !is_white_space(code_point)) {
            break;
        }
        begin += length;
    }
    // Trailing characters: step back to the start of each sequence.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        char32_t code_point = 0;
        const std::size_t length = sequence_length(text, start, code_point);
        if (length != end - start || !is_white_space(code_point)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<fw::Url> parse_start_url(std::string_view candidate) {
    // An argument is compared by its bytes; a remainder that is not UTF-8 cannot name a URL.
    if (!is_valid_utf8(candidate)) {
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
    const char* value = std::getenv("CHORVO_URL");
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace desktop
