/*
 * Assembles the application context: the configuration sections, package details with a parsed
 * version, the permission catalogues and permission set turned into an access authority, and the
 * page scripts. Every fallible step goes through must, which hands the error message to fw::fail
 * and so leaves by fw::Failure. build_app_context turns only std::bad_alloc into an abort, so
 * fw::Failure reaches the context thread's caller.
 */
#include "desktop/app_context.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "desktop/app_configuration.hpp"
#include "desktop/permission_catalogues.hpp"
#include "desktop/permission_set.hpp"
#include "framework/failure.hpp"
#include "framework/page_scripts.hpp"

namespace desktop {
namespace {

template <typename T>
T must(fw::Result<T> result) {
    // fw::fail throws, so the dereference below runs only when the result holds a value.
    if (!result) {
        fw::fail(result.error().message);
    }
    return std::move(*result);
}

AppContext build_context(const AssetTable& assets) {
    // Identity, window "main", the two parses of the origin URL, bundle and plugin settings.
    AppConfiguration configuration;
    configuration.identity = build_identity();
    configuration.app = build_application_section();
    configuration.build.development_url = must(parse_web_app_origin());
    // Both URLs come from the same origin text, so the distribution URL is always set once this
    // line returns, and the remote origin step below relies on that.
    configuration.build.distribution_url = must(parse_web_app_origin());
    configuration.bundle = build_bundle();
    configuration.plugins = build_plugin_settings();

    auto owned_assets = std::make_unique<const AssetTable>(assets);
    std::optional<fw::Image> default_window_icon = fw::load_default_window_icon();

    std::string version_text(kVersionText);
    PackageDetails package{std::string(kProductName), must(fw::Version::parse(version_text)), kAuthors,
                           kDescription, kPackageName};

    fw::CatalogueTable catalogues = build_permission_catalogues();
    const std::string remote_origin = remote_origin_pattern_text(*configuration.build.distribution_url);
    fw::PermissionSet permissions = must(build_permission_set(catalogues, remote_origin));
    // The catalogues are moved into the authority only after build_permission_set has finished
    // reading them.
    fw::AccessAuthority authority = fw::build_access_authority(std::move(catalogues), std::move(permissions),
                                                               configuration.build.distribution_url);

    // The scripts are copied as string views, so the texts behind fw::page_scripts must outlive
    // the context.
    const auto& scripts = fw::page_scripts();
    AppContext context{std::move(configuration),
                       std::move(package),
                       std::nullopt,
                       std::move(default_window_icon),
                       std::nullopt,
                       std::move(authority),
                       std::move(owned_assets),
                       std::vector<std::string_view>(scripts.begin(), scripts.end())};
    return context;
}

}  // namespace

AppContext build_app_context(const AssetTable& assets) {
    try {
        return build_context(assets);
    } catch (const std::bad_alloc&) {
        // Running out of memory here is not survivable: no failure report, no exit code 101.
        std::fputs("memory allocation failed while building the application context\n", stderr);
        std::abort();
    }
}

AppContext context_thread_body(const AssetTable& assets) {
    return build_app_context(assets);
}

}  // namespace desktop
