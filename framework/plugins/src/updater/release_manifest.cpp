/*
 * Turns an update endpoint's JSON body into a ReleaseManifest and picks one platform entry from
 * it. parse_release_json parses the bytes with a depth cap. read_release_manifest then checks each
 * member's type and builds the manifest, and choose_entry selects the entry for an ordered list of
 * platform keys. Error texts name the JSON kind found and the kind expected, through json_kind and
 * invalid_type. A manifest read here holds either a platforms map or a top-level everywhere entry,
 * never both, and choose_entry relies on that.
 */
#include "release_manifest.hpp"

#include "framework/url.hpp"

namespace fw::updater {
namespace {

// Strings keep dump's JSON quotes and escapes, so a string x reads as string "x"; numbers and
// booleans appear in backticks, e.g. integer `3`.
std::string json_kind(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::string:
            return "string " + value.dump();
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

Error invalid_type(const nlohmann::json& value, std::string_view expected) {
    return Error{"invalid type: " + json_kind(value) + ", expected " + std::string(expected)};
}

Error missing_field(std::string_view field) {
    return Error{"missing field `" + std::string(field) + "`"};
}

// An optional string member; an error for another type.
Result<std::optional<std::string>> optional_string(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return std::optional<std::string>();
    }
    // A present member of another type, including null, is an error rather than being treated as
    // absent.
    if (!it->is_string()) {
        return invalid_type(*it, "a string");
    }
    return std::optional<std::string>(it->get<std::string>());
}

// An absent member gives missing_field, and text that parse_url rejects gives an error naming both
// the key and the text.
Result<std::string> url_member(const nlohmann::json& object, std::string_view key) {
    Result<std::optional<std::string>> text = optional_string(object, key);
    if (!text) {
        return text.error();
    }
    if (!*text) {
        return missing_field(key);
    }
    if (!parse_url(**text)) {
        return Error{"invalid `" + std::string(key) + "`: " + **text + " is no URL"};
    }
    return std::move(**text);
}

Result<PlatformEntry> read_entry(const nlohmann::json& json) {
    if (!json.is_object()) {
        return invalid_type(json, "a platform entry object");
    }
    // url is read before signature, so an entry missing both reports the missing url.
    Result<std::string> url = url_member(json, "url");
    if (!url) {
        return url.error();
    }
    Result<std::optional<std::string>> signature = optional_string(json, "signature");
    if (!signature) {
        return signature.error();
    }
    if (!*signature) {
        return missing_field("signature");
    }
    return PlatformEntry{std::move(*url), std::move(**signature)};
}

bool digits(std::string_view text, std::size_t at, std::size_t count) {
    // Bounds are checked first, so callers may test positions past the end; digits("202", 0, 4) is
    // false.
    if (at + count > text.size()) {
        return false;
    }
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

int number(std::string_view text, std::size_t at, std::size_t count) {
    // Called only on ranges that digits has already confirmed, so it needs no bounds or sign
    // checks.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool valid_rfc3339(std::string_view t) {
    // full-date "T" partial-time time-offset
    if (!digits(t, 0, 4) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' ||
        !digits(t, 8, 2) || (t[10] != 'T' && t[10] != 't') || !digits(t, 11, 2) || t[13] != ':' ||
        !digits(t, 14, 2) || t[16] != ':' || !digits(t, 17, 2)) {
        return false;
    }
    const int year = number(t, 0, 4);
    const int month = number(t, 5, 2);
    const int day = number(t, 8, 2);
    // Gregorian rule: 2000 and 2024 are leap years and 1900 is not, so "1900-02-29T..." is
    // refused.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int month_days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > month_days[month - 1]) {
        return false;
    }
    // A second of 60 is allowed for a leap second; an hour above 23 or a minute above 59 fails.
    if (number(t, 11, 2) > 23 || number(t, 14, 2) > 59 || number(t, 17, 2) > 60) {
        return false;
    }
    std::size_t at = 19;
    // A dot must be followed by at least one digit; any number of fraction digits is accepted.
    if (t[at] == '.') {
        const std::size_t start = ++at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
            ++at;
        }
        if (at == start) {
            return false;
        }
    }
    // "Z" or "z" must be the final character.
    if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
        return at + 1 == t.size();
    }
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
        // A numeric offset is exactly six characters, such as "+02:00", and must end the text.
        return at + 6 == t.size() && digits(t, at + 1, 2) && t[at + 3] == ':' && digits(t, at + 4, 2) &&
               number(t, at + 1, 2) <= 23 && number(t, at + 4, 2) <= 59;
    }
    // Anything else, including running out of text after the seconds or the fraction, means no
    // offset, and the date-time fails.
    return false;
}

}  // namespace

Status check_rfc3339(std::string_view text) {
    if (!valid_rfc3339(text)) {
        return Error{"invalid `pub_date`: \"" + std::string(text) + "\" is no RFC 3339 date-time"};
    }
    return ok();
}

Result<nlohmann::json> parse_release_json(std::span<const std::uint8_t> body) {
    nlohmann::json json;
    bool too_deep = false;
    // Once a depth beyond max_manifest_depth is seen, too_deep latches and the callback returns
    // false for every later event, so those values are not kept. The latched flag turns the result
    // into an error after parse returns, and the parser's own exceptions become errors in the
    // catch.
    try {
        json = nlohmann::json::parse(body.begin(), body.end(),
                                     [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                                         too_deep = too_deep || depth > max_manifest_depth;
                                         return !too_deep;
                                     });
    } catch (const nlohmann::json::exception& e) {
        return Error{std::string("error decoding response body: ") + e.what()};
    }
    if (too_deep) {
        return Error{"error decoding response body: the release JSON is nested deeper than " +
                     std::to_string(max_manifest_depth) + " levels"};
    }
    return json;
}

Result<Version> read_release_version(std::string_view text) {
    // Every leading "v" is stripped, so "vv1.0.0" parses as 1.0.0.
    while (!text.empty() && text.front() == 'v') {
        text.remove_prefix(1);
    }
    return Version::parse(text);
}

Result<ReleaseManifest> read_release_manifest(const nlohmann::json& json) {
    if (!json.is_object()) {
        return invalid_type(json, "a release manifest object");
    }
    ReleaseManifest manifest;
    auto version_it = json.find("version");
    if (version_it == json.end()) {
        // "name" is read only when "version" is absent; if neither is present, the error names
        // "version".
        version_it = json.find("name");
    }
    if (version_it == json.end()) {
        return missing_field("version");
    }
    if (!version_it->is_string()) {
        return invalid_type(*version_it, "a string");
    }
    Result<Version> version = read_release_version(version_it->get_ref<const std::string&>());
    if (!version) {
        return version.error();
    }
    manifest.version = std::move(*version);

    Result<std::optional<std::string>> notes = optional_string(json, "notes");
    if (!notes) {
        return notes.error();
    }
    // Absent notes become an empty string; pub_date stays empty when absent but must be valid RFC
    // 3339 when present.
    manifest.notes = notes->value_or("");
    Result<std::optional<std::string>> date = optional_string(json, "pub_date");
    if (!date) {
        return date.error();
    }
    if (*date) {
        if (Status valid = check_rfc3339(**date); !valid) {
            return valid.error();
        }
        manifest.pub_date = std::move(**date);
    }

    const auto platforms = json.find("platforms");
    // With a platforms object present, the top-level url and signature are never read. Entries are
    // read in turn, and the first bad one fails the whole manifest.
    if (platforms != json.end()) {
        if (!platforms->is_object()) {
            return invalid_type(*platforms, "a map of platform entries");
        }
        manifest.platforms.emplace();
        for (const auto& [key, value] : platforms->items()) {
            Result<PlatformEntry> entry = read_entry(value);
            if (!entry) {
                return entry.error();
            }
            manifest.platforms->emplace(key, std::move(*entry));
        }
        return manifest;
    }
    Result<std::optional<std::string>> url = optional_string(json, "url");
    if (!url) {
        return url.error();
    }
    if (!*url) {
        return Error{"the `url` field was not set on the updater response"};
    }
    Result<std::optional<std::string>> signature = optional_string(json, "signature");
    if (!signature) {
        return signature.error();
    }
    if (!*signature) {
        return Error{"the `signature` field was not set on the updater response"};
    }
    // Unlike in url_member, both members are checked for presence before the url is parsed, so a
    // missing signature is reported even when the url is invalid.
    if (!parse_url(**url)) {
        return Error{"invalid `url`: " + **url + " is no URL"};
    }
    manifest.everywhere = PlatformEntry{std::move(**url), std::move(**signature)};
    return manifest;
}

Result<PlatformEntry> choose_entry(const ReleaseManifest& manifest, const std::vector<std::string>& keys) {
    if (!manifest.platforms) {
        // Relies on read_release_manifest having set everywhere whenever platforms is absent.
        return *manifest.everywhere;
    }
    // Keys are tried in order, so an earlier key wins even when later ones are also present.
    for (const std::string& key : keys) {
        const auto it = manifest.platforms->find(key);
        if (it != manifest.platforms->end()) {
            return it->second;
        }
    }
    // Keys {"linux-x86_64", "linux"} are listed as ["linux-x86_64", "linux"]; an empty key list
    // gives [].
    std::string list = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        list += (i ? ", \"" : "\"") + keys[i] + "\"";
    }
    list += "]";
    return Error{"None of the fallback platforms `" + list +
                 "` were found in the response `platforms` object"};
}

}  // namespace fw::updater
