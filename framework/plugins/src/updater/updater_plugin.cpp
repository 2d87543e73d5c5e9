/*
 * Reads the updater section of the app configuration into shared settings and turns them into an
 * Updater that checks for and fetches releases. check() tries each configured endpoint in turn,
 * filling its URL template with this build's version, target, arch and bundle type, and stops at
 * the first endpoint that yields a readable release manifest. A newer version becomes an Update
 * that holds the same HTTP client, settings and app. download() and install() both verify the
 * package's signature against the configured public key before the bytes are returned or passed to
 * the platform installer.
 */
#include <array>
#include <cstdio>

#include "build_target.hpp"
#include "framework/plugins/updater.hpp"
#include "framework/url.hpp"
#include "http_client.hpp"
#include "installer.hpp"
#include "minisign.hpp"
#include "release_manifest.hpp"

namespace fw {
namespace {

// Bounds of what the network may hand over.
constexpr std::size_t max_manifest_size = 4 * 1024 * 1024;
// Both caps are handed to the HTTP client as the largest body it should accept, one for a manifest
// and one for a package.
constexpr std::size_t max_package_size = 512 * 1024 * 1024;

// The user agent is "fw-updater/" followed by FW_UPDATER_VERSION, joined at compile time, so that
// macro must expand to a string literal.
constexpr std::string_view user_agent_text = "fw-updater/" FW_UPDATER_VERSION;

Result<bool> read_flag(const nlohmann::json& entry, std::string_view key) {
    // An absent key counts as false. A present value that is not a JSON boolean is an error, so
    // the string "true" is rejected rather than read as true.
    const auto it = entry.find(key);
    if (it == entry.end()) {
        return false;
    }
    if (!it->is_boolean()) {
        return Error{"invalid type for `" + std::string(key) + "`, expected a boolean"};
    }
    return it->get<bool>();
}

Result<std::vector<std::string>> read_texts(const nlohmann::json& value, std::string_view key) {
    // This reads both endpoints and installerArgs; key only names the field in the error. An empty
    // list gives no texts, and the first non-string item fails the whole list.
    if (!value.is_array()) {
        return Error{"invalid type for `" + std::string(key) + "`, expected a list of strings"};
    }
    std::vector<std::string> texts;
    for (const nlohmann::json& item : value) {
        if (!item.is_string()) {
            return Error{"invalid type for `" + std::string(key) + "`, expected a list of strings"};
        }
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

Status read_windows_section(const nlohmann::json& windows, UpdaterSettings& settings) {
    if (!windows.is_object()) {
        return Error{"invalid type for `windows`, expected an object"};
    }
    if (const auto mode = windows.find("installMode"); mode != windows.end()) {
        // A non-string mode is turned into its JSON text so the error can show it, e.g. 3 gives
        // "unknown variant `3`". Matching is exact and case-sensitive.
        const std::string text = mode->is_string() ? mode->get<std::string>() : mode->dump();
        if (text == "passive") {
            settings.install_mode = InstallMode::Passive;
        } else if (text == "quiet") {
            settings.install_mode = InstallMode::Quiet;
        } else if (text == "basicUi") {
            settings.install_mode = InstallMode::BasicUi;
        } else {
            return Error{"unknown variant `" + text + "`, expected one of `basicUi`, `quiet`, `passive`"};
        }
    }
    if (const auto args = windows.find("installerArgs"); args != windows.end()) {
        Result<std::vector<std::string>> texts = read_texts(*args, "installerArgs");
        if (!texts) {
            return texts.error();
        }
        // A given installerArgs replaces the list as a whole.
        settings.installer_args = std::move(*texts);
    }
    return ok();
}

// Control characters, "+", DEL and every byte outside ASCII become "%XX".
std::string percent_encode_version(std::string_view version) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        // Space, "%" and all other printable ASCII pass through unchanged. Example: "1.2.0+build"
        // becomes "1.2.0%2Bbuild".
        if (byte < 0x20 || byte == '+' || byte >= 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a value that itself contains the placeholder
    // is not expanded again and the loop ends.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string endpoint_url(std::string text, const Version& current, const updater::BuildTarget& build) {
    const std::string version = percent_encode_version(current.to_string());
    // A build with no installer kind fills {{bundle_type}} with "unknown".
    const std::string bundle(build.installer_kind.value_or("unknown"));
    const std::array<std::pair<std::string_view, std::string_view>, 4> values = {{
        {"current_version", version},
        {"target", build.target},
        {"arch", build.arch},
        {"bundle_type", bundle},
    }};
    for (const auto& [name, value] : values) {
        replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
    }
    for (const auto& [name, value] : values) {
        replace_all(text, "{{" + std::string(name) + "}}", value);
    }
    return text;
}

// The platform keys of this build in the order they are tried.
std::vector<std::string> platform_keys(const updater::BuildTarget& build) {
    // Example: target "windows", arch "x86_64" and installer kind K give "windows-x86_64-K" then
    // "windows-x86_64"; without a kind only the second is tried. choose_entry receives the keys in
    // this order.
    const std::string base = std::string(build.target) + "-" + std::string(build.arch);
    std::vector<std::string> keys;
    if (build.installer_kind) {
        keys.push_back(base + "-" + std::string(*build.installer_kind));
    }
    keys.push_back(base);
    return keys;
}

}  // namespace

Result<UpdaterSettings> UpdaterSettings::read(const nlohmann::json& entry) {
    UpdaterSettings settings;
    // A null entry gives default settings with no key and no endpoints; build_updater then refuses
    // with the no-endpoints error.
    if (entry.is_null()) {
        return settings;
    }
    if (!entry.is_object()) {
        return Error{"the updater entry must be an object"};
    }
    // This is read before the endpoints because their https check below depends on it.
    Result<bool> insecure = read_flag(entry, "dangerousInsecureTransportProtocol");
    if (!insecure) {
        return insecure.error();
    }
    settings.insecure_transport = *insecure;
    if (const auto pubkey = entry.find("pubkey"); pubkey != entry.end()) {
        if (!pubkey->is_string()) {
            return Error{"invalid type for `pubkey`, expected a string"};
        }
        settings.pubkey = pubkey->get<std::string>();
        // The key must pass check_configured_key here, so a malformed key fails at initialization
        // rather than at the first download.
        if (Status usable = updater::check_configured_key(settings.pubkey); !usable) {
            return usable.error();
        }
    } else {
        return Error{"missing field `pubkey`"};
    }
    if (const auto endpoints = entry.find("endpoints"); endpoints != entry.end()) {
        Result<std::vector<std::string>> texts = read_texts(*endpoints, "endpoints");
        if (!texts) {
            return texts.error();
        }
        for (const std::string& text : *texts) {
            const std::optional<Url> url = parse_url(text);
            if (!url) {
                return Error{"invalid endpoint URL `" + text + "`"};
            }
            // Any scheme other than https, http included, needs the insecure flag. A URL that does
            // not parse fails either way.
            if (url->scheme() != "https" && !settings.insecure_transport) {
                return Error{"The configured updater endpoint must use a secure protocol like `https`."};
            }
            settings.endpoints.push_back(url->href());
        }
    }
    if (const auto windows = entry.find("windows"); windows != entry.end()) {
        if (Status read = read_windows_section(*windows, settings); !read) {
            return read.error();
        }
    }
    return settings;
}

UpdaterPlugin::UpdaterPlugin(UpdaterOptions options) : options_(std::move(options)) {}

UpdaterPlugin::~UpdaterPlugin() = default;

Status UpdaterPlugin::initialize(const AppHandle&, const nlohmann::json& config) {
    Result<UpdaterSettings> settings = UpdaterSettings::read(config);
    if (!settings) {
        return settings.error();
    }
    // Config and settings are stored only after a successful read, so a failed initialize leaves
    // the earlier state in place.
    config_ = config;
    // The settings are shared as const: every Updater and Update built later holds this same
    // object.
    settings_ = std::make_shared<const UpdaterSettings>(std::move(*settings));
    return ok();
}

Result<Updater> UpdaterPlugin::build_updater(const AppHandle& app) const {
    // settings_ stays null until initialize succeeds.
    if (!settings_ || settings_->endpoints.empty()) {
        return Error{"Updater does not have any endpoints set."};
    }
    Result<Version> version = Version::parse(app.package_info().version);
    if (!version) {
        return version.error();
    }
    Updater updater;
    // Each Updater gets a new client built from the plugin's options.
    updater.client_ = make_http_client(options_);
    updater.settings_ = settings_;
    updater.app_ = app;
    updater.current_version_ = std::move(*version);
    return updater;
}

Result<std::optional<Update>> Updater::check() const {
    const updater::BuildTarget build = updater::build_target();
    std::optional<Error> remembered;
    std::optional<updater::ReleaseManifest> manifest;
    // A transport failure or an unreadable manifest is remembered, and the next endpoint is tried.
    // A status outside 200–299 is skipped without touching the remembered error. A 204, a failed
    // body read or invalid JSON ends the whole check at once.
    for (const std::string& endpoint : settings_->endpoints) {
        const std::string text = endpoint_url(endpoint, current_version_, build);
        const std::optional<Url> url = parse_url(text);
        if (!url) {
            return Error{"invalid endpoint URL `" + text + "`"};
        }
        Result<HttpResponse> response =
            client_->get({url->href(), "application/json", std::string(user_agent_text), max_manifest_size});
        if (!response) {
            remembered = response.error();
            continue;
        }
        // Example: endpoint A fails to connect (remembered) and endpoint B answers 404 (skipped);
        // the check then returns A's error, not the generic one.
        if (response->status < 200 || response->status > 299) {
            continue;
        }
        // A 204 means no update, and the endpoints after this one are not asked.
        if (response->status == 204) {
            return std::optional<Update>();
        }
        if (!response->body) {
            return response->body.error();
        }
        Result<nlohmann::json> json = updater::parse_release_json(*response->body);
        if (!json) {
            return json.error();
        }
        Result<updater::ReleaseManifest> read = updater::read_release_manifest(*json);
        if (!read) {
            remembered = read.error();
            continue;
        }
        // Success clears any error remembered from earlier endpoints.
        remembered.reset();
        manifest = std::move(*read);
        break;
    }
    if (remembered) {
        return *remembered;
    }
    // This is reached when every endpoint answered outside 200–299, or when there were no
    // endpoints.
    if (!manifest) {
        return Error{"Could not fetch a valid release JSON from the remote"};
    }
    // Only a strictly greater version counts; an equal or older one means no update.
    if (!(manifest->version > current_version_)) {
        return std::optional<Update>();
    }
    Result<updater::PlatformEntry> entry = updater::choose_entry(*manifest, platform_keys(build));
    if (!entry) {
        return entry.error();
    }
    Update update;
    update.version = manifest->version.to_string();
    update.date = manifest->pub_date;
    update.notes = manifest->notes;
    // The address as the URL parser reads it (a blank becomes %20), so that every HTTP client takes it.
    const std::optional<Url> download_url = parse_url(entry->url);
    // An address the parser rejects fails the check, even though a newer version exists.
    if (!download_url) {
        return Error{"invalid `url`: " + entry->url + " is no URL"};
    }
    update.download_url = download_url->href();
    update.signature = entry->signature;
    // The Update holds its own references to the shared client and settings.
    update.client_ = client_;
    update.settings_ = settings_;
    update.app_ = app_;
    return std::optional<Update>(std::move(update));
}

Result<std::vector<std::uint8_t>> Update::download() const {
    // The package is fetched under the package cap, and a status outside 200–299 becomes an error
    // that names the status.
    Result<HttpResponse> response = client_->get(
        {download_url, "application/octet-stream", std::string(user_agent_text), max_package_size});
    if (!response) {
        return response.error();
    }
    if (response->status < 200 || response->status > 299) {
        return Error{"`Download request failed with status: " + status_text(response->status) + "`"};
    }
    if (!response->body) {
        return response->body.error();
    }
    std::vector<std::uint8_t> bytes = std::move(*response->body);
    // The bytes are returned only after the signature checks against the configured key, the
    // entry's signature and the release version.
    if (Status verified = updater::check_update_signature(bytes, settings_->pubkey, signature, version);
        !verified) {
        return verified.error();
    }
    return bytes;
}

Status Update::install(std::span<const std::uint8_t> package) const {
    // install takes any span, not only what download returned, so it checks the signature again
    // before anything reaches the installer.
    if (Status verified = updater::check_update_signature(package, settings_->pubkey, signature, version);
        !verified) {
        return verified;
    }
    // On Windows a successful hand-off ends the process, so there this call returns only with an
    // error.
    return updater::hand_off_to_installer(
        {package, settings_->install_mode, settings_->installer_args, app_->package_info().name, *app_});
}

}  // namespace fw
