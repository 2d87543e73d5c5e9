/*
 * Writes a nlohmann value as compact JSON text by walking the value itself. Objects and arrays
 * recurse through append_json. Strings go through append_string, which copies the runs that
 * plain_run_end finds and escapes only the bytes between them. Integers are formatted with
 * to_chars. Floats, binary values and strings that are not valid UTF-8 are handed to
 * nlohmann_text, so those cases come out exactly as nlohmann's own dump writes them.
 */
#include "json_writer.hpp"

#include <charconv>

#include "framework/utf8.hpp"
#include "json_plain_run.hpp"

namespace fw::detail {
namespace {

using nlohmann::json;

// The fallback writer: compact output (indent -1), non-ASCII bytes left as they are, and malformed
// UTF-8 replaced instead of thrown on.
std::string nlohmann_text(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The escape nlohmann writes for a quote, a backslash or a control character.
void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
    }
}

void append_string(std::string& out, const std::string& text) {
    // The string's starting offset in out is kept so that, if the string turns out to be
    // malformed, everything written for it can be cut back off and the whole string rewritten by
    // nlohmann.
    const std::size_t start = out.size();
    out += '"';
    // run is where the bytes not yet copied begin; at is where plain_run_end resumes its scan.
    std::size_t run = 0;
    std::size_t at = 0;
    for (;;) {
        at = plain_run_end(text, at);
        if (at == text.size()) {
            break;
        }
        const auto c = static_cast<unsigned char>(text[at]);
        // An ASCII byte that ended the plain run needs an escape. The bytes since run are copied,
        // the escape is written, and the next run starts just after that byte. For a\nb, this
        // copies a, then writes \n, and b is copied after the loop.
        if (c < 0x80) {
            out.append(text, run, at - run);
            append_escape(out, c);
            run = ++at;
        } else if (!next_code_point(text, at).valid) {
            out.resize(start);
            out += nlohmann_text(json(text));
            return;
        }
    }
    // Whatever follows the last escape is copied in one piece, together with any valid multibyte
    // characters it holds.
    out.append(text, run, std::string::npos);
    out += '"';
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
    // 24 bytes hold any 64-bit integer, which needs at most 20 digits plus a minus sign;
    // to_chars's ptr marks the end of the digits written.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

void append_json(std::string& out, const json& value) {
    switch (value.type()) {
        // Members are written in the order object_t holds them, the same order dump walks, so the
        // key order matches nlohmann's output.
        case json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : *value.get_ptr<const json::object_t*>()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                append_string(out, key);
                out += ':';
                append_json(out, member);
            }
            out += '}';
            return;
        }
        case json::value_t::array: {
            out += '[';
            bool first = true;
            for (const json& item : *value.get_ptr<const json::array_t*>()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                append_json(out, item);
            }
            out += ']';
            return;
        }
        case json::value_t::string:
            append_string(out, *value.get_ptr<const json::string_t*>());
            return;
        case json::value_t::null:
            out += "null";
            return;
        case json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case json::value_t::number_integer:
            append_integer(out, value.get<json::number_integer_t>());
            return;
        case json::value_t::number_unsigned:
            append_integer(out, value.get<json::number_unsigned_t>());
            return;
        default:  // floats, binary values and the discarded value
            out += nlohmann_text(value);
            return;
    }
}

}  // namespace fw::detail
