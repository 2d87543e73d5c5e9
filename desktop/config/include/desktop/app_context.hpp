#pragma once

// The application context: everything the framework needs from the program before the application is
// built. Built once at start-up on the context thread, then handed to the framework.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/config_record.hpp"
#include "framework/access.hpp"
#include "framework/image.hpp"
#include "framework/semver.hpp"

namespace desktop {

struct PackageDetails {
    std::string name;
    fw::Version version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

// The files the program serves itself through the framework's local protocol, with their content-security
// hashes.
struct AssetTable {
    std::map<std::string, std::vector<std::uint8_t>> assets;
    std::vector<std::string> global_csp_hashes;
    std::map<std::string, std::vector<std::string>> page_csp_hashes;
};

struct AppContext {
    AppConfiguration configuration;
    PackageDetails package;
    std::optional<std::vector<std::uint8_t>> app_icon;
    std::optional<fw::Image> default_window_icon;
    std::optional<fw::Image> tray_icon;
    fw::AccessAuthority authority;
    std::unique_ptr<const AssetTable> assets;
    std::optional<std::vector<std::string_view>> page_scripts;
};

inline constexpr std::string_view kAuthors = "Quibly";
inline constexpr std::string_view kDescription =
    "A lightweight Chorvo desktop client built on the fw desktop web-view framework.";
inline constexpr std::string_view kPackageName = "chorvo-desktop";

// Builds the whole context from the compiled-in values, copying `assets` into the context. A fixed text
// that does not parse or compile (origin URL, version, label and origin patterns) is fatal: fw::fail()
// writes the failure report for this thread and throws fw::Failure, which ends the context thread. Running
// out of memory writes one line to standard error and aborts the process at once.
AppContext build_app_context(const AssetTable& assets);

// The context thread's body: build_app_context and nothing else. `run` receives the context at the join;
// a fw::Failure escaping it means the build failed and its report has been written.
AppContext context_thread_body(const AssetTable& assets);

}  // namespace desktop
