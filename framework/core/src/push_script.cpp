/*
 * Builds and reads back a page script that calls __webshellDeliver with two single-quoted string
 * literals: a token and a batch of text. A script is made in order. push_script_head writes the
 * call, the escaped token and the separator; append_to_script_string escapes batch text into it,
 * possibly over several calls; end_push_script closes the call. batch_of_push_script undoes this
 * and accepts only the escapes the encoder writes.
 */
#include "framework/push_script.hpp"

#include <array>
#include <cstdint>

namespace fw {
namespace {

constexpr std::string_view kCall = "__webshellDeliver('";
constexpr std::string_view kBetween = "','";
constexpr std::string_view kEnd = "')";

// The bytes that stop a plain copy: the backslash, the quote, control characters and 0xE2, which begins
// U+2028 and U+2029 (most of its sequences are copied all the same).
constexpr std::array<bool, 256> kStops = [] {
    std::array<bool, 256> stops{};
    for (int byte = 0; byte < 0x20; ++byte) {
        stops[static_cast<std::size_t>(byte)] = true;
    }
    stops['\\'] = true;
    stops['\''] = true;
    stops[0xE2] = true;
    return stops;
}();

// Only lowercase digits count, matching the kHex table the encoder writes with, so "\xAB" in a
// script is rejected when read back.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string push_script_head(std::string_view token) {
    std::string script(kCall);
    append_to_script_string(script, token);
    script += kBetween;
    return script;
}

void append_to_script_string(std::string& script, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // copied marks the start of the run not yet written, and each stop byte flushes the run before
    // it, so plain text goes over in slices. For "a'b" the script gets "a", then "\'", then "b".
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!kStops[byte]) {
            continue;
        }
        if (byte == 0xE2) {
            const bool separator = i + 2 < text.size() && text[i + 1] == '\x80' &&
                                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
            if (!separator) {
                continue;
            }
            script.append(text, copied, i - copied);
            script += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
            copied = i + 1;
            continue;
        }
        script.append(text, copied, i - copied);
        if (byte == '\\' || byte == '\'') {
            script += '\\';
            script += static_cast<char>(byte);
        } else {
            // Control bytes go out as two lowercase hex digits: 0x0A gives "\x0a".
            script += "\\x";
            script += kHex[byte >> 4];
            script += kHex[byte & 0xF];
        }
        copied = i + 1;
    }
    script.append(text, copied, text.size() - copied);
}

void end_push_script(std::string& script) {
    script += kEnd;
}

std::optional<std::string> batch_of_push_script(std::string_view script) {
    if (!script.starts_with(kCall) || !script.ends_with(kEnd)) {
        return std::nullopt;
    }
    // Past the token's literal, which holds no unescaped quote.
    std::size_t at = kCall.size();
    // Steps over escapes two bytes at a time, so an escaped quote inside the token does not end
    // its literal.
    while (at < script.size() && script[at] != '\'') {
        at += script[at] == '\\' ? 2 : 1;
    }
    if (at >= script.size() || script.compare(at, kBetween.size(), kBetween) != 0) {
        return std::nullopt;
    }
    // The batch is everything between the separator and the closing "')".
    const std::string_view body =
        script.substr(at + kBetween.size(), script.size() - at - kBetween.size() - kEnd.size());
    std::string batch;
    batch.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            batch += body[i];
            continue;
        }
        if (i + 1 >= body.size()) {
            return std::nullopt;
        }
        const char kind = body[++i];
        if (kind == '\\' || kind == '\'') {
            batch += kind;
        } else if (kind == 'x' && i + 2 < body.size() && hex_value(body[i + 1]) >= 0 &&
                   hex_value(body[i + 2]) >= 0) {
            batch += static_cast<char>(hex_value(body[i + 1]) * 16 + hex_value(body[i + 2]));
            i += 2;
        } else if (kind == 'u' && (body.substr(i + 1, 4) == "2028" || body.substr(i + 1, 4) == "2029")) {
            batch += body[i + 4] == '8' ? "\xE2\x80\xA8" : "\xE2\x80\xA9";
            i += 4;
        } else {
            return std::nullopt;
        }
    }
    return batch;
}

}  // namespace fw
