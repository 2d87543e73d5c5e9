#pragma once

// Loading of the web-platform-tests JSON data. nlohmann::json refuses a whole document whose strings hold an
// unpaired surrogate escape ("\uD800"), so such escapes are rewritten before parsing to a marker code point
// (U+10FFFD); cases that hold the marker are then handled explicitly by each test.

#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

namespace url_wpt {

inline constexpr const char* kLoneSurrogateMarker = "\xF4\x8F\xBF\xBD";  // U+10FFFD

inline bool is_hex4(const std::string& text, std::size_t at) {
    if (at + 4 > text.size())
        return false;
    for (std::size_t i = at; i < at + 4; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// Returns the text with every unpaired surrogate escape replaced by the marker's escape pair.
inline std::string mark_lone_surrogates(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    auto unit_at = [&](std::size_t at) -> long {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u' || !is_hex4(text, at + 2))
            return -1;
        return std::stol(text.substr(at + 2, 4), nullptr, 16);
    };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\') {
            out.push_back(text[i++]);
            continue;
        }
        const long unit = unit_at(i);
        if (unit < 0) {  // another escape: copy it whole so that "\\u" is not misread
            out.append(text, i, 2);
            i += 2;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long next = unit_at(i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text, i, 12);
                i += 12;
                continue;
            }
            out += "\\uDBFF\\uDFFD";
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\uDBFF\\uDFFD";
        } else {
            out.append(text, i, 6);
        }
        i += 6;
    }
    return out;
}

inline nlohmann::json load(const std::string& file_name) {
    std::ifstream in(std::string(CHORVO_WPT_DIR) + "/" + file_name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(mark_lone_surrogates(text.str()));
}

// True when any string in value holds the marker; with replace, the marker becomes U+FFFD.
inline bool has_lone_surrogate(nlohmann::json& value, bool replace) {
    bool found = false;
    if (value.is_string()) {
        std::string& s = value.get_ref<std::string&>();
        for (std::size_t at = s.find(kLoneSurrogateMarker); at != std::string::npos;
             at = s.find(kLoneSurrogateMarker, at)) {
            found = true;
            if (!replace)
                break;
            s.replace(at, 4, "\xEF\xBF\xBD");
        }
    } else if (value.is_array() || value.is_object()) {
        for (auto& item : value)
            found = has_lone_surrogate(item, replace) || found;
    }
    return found;
}

}  // namespace url_wpt
