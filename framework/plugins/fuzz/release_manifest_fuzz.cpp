// A release manifest body on any bytes: the bounded JSON parse, the manifest read and the choice of an entry.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/url.hpp"
#include "fuzz_check.hpp"
#include "release_manifest.hpp"

namespace updater = fw::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = updater::parse_release_json(std::span<const std::uint8_t>(data, size));
    if (!json) {
        FUZZ_CHECK(json.error().message.starts_with("error decoding response body: "));
        return 0;
    }
    const auto manifest = updater::read_release_manifest(*json);
    if (!manifest) {
        FUZZ_CHECK(!manifest.error().message.empty());
        return 0;
    }
    FUZZ_CHECK(manifest->platforms.has_value() != manifest->everywhere.has_value());
    FUZZ_CHECK(manifest->pub_date.empty() || updater::check_rfc3339(manifest->pub_date).ok());
    // The version as the updater announces it reads back as the same version.
    const auto version = updater::read_release_version(manifest->version.to_string());
    FUZZ_CHECK(version.ok() && *version == manifest->version);

    const std::vector<std::string> keys = {"linux-x86_64-deb", "linux-x86_64", "windows-x86_64"};
    if (const auto entry = updater::choose_entry(*manifest, keys)) {
        FUZZ_CHECK(fw::parse_url(entry->url).has_value());
    } else {
        FUZZ_CHECK(manifest->platforms.has_value());
    }
    return 0;
}
