#pragma once

// The release manifest that an update endpoint serves, and the choice of this build's entry.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/semver.hpp"
#include "framework/unit.hpp"

namespace fw::updater {

struct PlatformEntry {
    std::string url;
    std::string signature;
};

struct ReleaseManifest {
    Version version;
    std::string notes;
    std::string pub_date;
    std::optional<std::map<std::string, PlatformEntry, std::less<>>> platforms;
    std::optional<PlatformEntry> everywhere;  // top-level "url" and "signature", used without "platforms"
};

// A release manifest is a few levels deep; a deeper body is refused while it is parsed, before it is built.
constexpr int max_manifest_depth = 32;

// Parses a response body as JSON. Errors: "error decoding response body: " and the parser's text, or "the
// release JSON is nested deeper than 32 levels".
Result<nlohmann::json> parse_release_json(std::span<const std::uint8_t> body);

// A version as releases write it: any leading "v"s are ignored.
Result<Version> read_release_version(std::string_view text);

// Reads the JSON as a release manifest: "version" (or "name") with leading "v"s ignored, optional "notes",
// optional RFC 3339 "pub_date", and "platforms" or the top-level "url" and "signature".
Result<ReleaseManifest> read_release_manifest(const nlohmann::json& json);

// The entry of this build: the top-level one without "platforms", else the first present key of `keys`.
Result<PlatformEntry> choose_entry(const ReleaseManifest& manifest, const std::vector<std::string>& keys);

// Accepts an RFC 3339 date-time ("2024-05-01T12:30:00Z", "2024-05-01T12:30:00.5+02:00").
Status check_rfc3339(std::string_view text);

}  // namespace fw::updater
