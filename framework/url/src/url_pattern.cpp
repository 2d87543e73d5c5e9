/*
 * Compiles a URL pattern, given as one constructor string or as eight optional component strings,
 * into one compiled matcher per component, and tests URLs against them. Each `compile` path builds
 * an `Init`, `compile_init` fills it in with `finish_init` and passes it to `compile_components`,
 * and the result is stored behind a shared pointer to const `Components`, so copies of a pattern
 * share the compiled data. The string form first turns a missing or empty search or hash, and a
 * missing, empty or "/" pathname, into wildcards; `compile_plain` skips that step. A pattern
 * without compiled components matches nothing and reports every component as empty.
 */
#include "framework/url_pattern.hpp"

#include "url_pattern_internal.hpp"
#include "url_text.hpp"

namespace fw {

using namespace url_pattern_detail;

// Compiled components indexed by `Component`, never changed after construction.
struct UrlPattern::Components {
    std::array<CompiledComponent, kCount> compiled;
};

namespace {

// The standard's processing of a pattern init: strip the separators, drop a special scheme's default port,
// make missing components wildcards.
Init finish_init(Init init) {
    // E.g. "https:" becomes "https", so the protocol compares with `Url::scheme()`, which has no
    // colon.
    if (init[protocol] && init[protocol]->ends_with(":"))
        init[protocol]->pop_back();
    if (init[search] && init[search]->starts_with("?"))
        init[search]->erase(0, 1);
    if (init[hash] && init[hash]->starts_with("#"))
        init[hash]->erase(0, 1);
    // After this loop every component holds a value, which the dereferences of `init[protocol]`
    // and `init[port]` below and `compile_components` rely on.
    for (auto& component : init) {
        if (!component)
            component = "*";
    }
    std::string scheme = *init[protocol];
    for (char& c : scheme)
        c = url_detail::to_ascii_lower(c);
    // The comparison is textual: protocol "HTTPS" with port "443" gives an empty port pattern,
    // which matches only a URL with no explicit port, while "0443" or "*" are left as they are.
    if (url_detail::is_special_scheme(scheme) && default_port(scheme) &&
        *init[port] == std::to_string(*default_port(scheme))) {
        init[port] = std::string();
    }
    return init;
}

}  // namespace

Result<UrlPattern> UrlPattern::compile_init(const std::array<std::optional<std::string>, 8>& components,
                                            std::string source, bool ignore_case) {
    auto compiled = compile_components(finish_init(components), ignore_case);
    if (!compiled)
        return compiled.error();
    UrlPattern pattern;
    pattern.source_ = std::move(source);
    // Shared and const, so copying a `UrlPattern` copies only the pointer and the source.
    pattern.components_ = std::make_shared<const Components>(Components{std::move(*compiled)});
    return pattern;
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string, bool ignore_case) {
    auto init = parse_constructor_string(constructor_string);
    if (!init)
        return init.error();
    Init& components = *init;
    // A missing or empty search or hash matches anything, and so do a missing or empty pathname and "/".
    for (Component component : {search, hash}) {
        if (!components[component] || components[component]->empty())
            components[component] = "*";
    }
    if (!components[pathname] || components[pathname]->empty() || *components[pathname] == "/") {
        components[pathname] = "*";
    }
    return compile_init(components, std::string(constructor_string), ignore_case);
}

Result<UrlPattern> UrlPattern::compile_plain(std::string_view constructor_string, bool ignore_case) {
    auto init = parse_constructor_string(constructor_string);
    if (!init)
        return init.error();
    return compile_init(*init, std::string(constructor_string), ignore_case);
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, bool ignore_case) {
    const std::array<std::optional<std::string>, 8> components = {init.protocol, init.username, init.password,
                                                                  init.hostname, init.port,     init.pathname,
                                                                  init.search,   init.hash};
    return compile_init(components, std::string(), ignore_case);
}

bool UrlPattern::test(const Url& url) const {
    if (!components_)
        return false;
    // Drops the first character, the '?' or '#' these getters lead with, to line up with the
    // stripped pattern components; an empty value stays empty.
    const auto strip = [](std::string text) { return text.empty() ? text : text.substr(1); };
    // The order must follow the `Component` indices, since `values[i]` is checked against
    // `compiled[i]`.
    const std::array<std::string, kCount> values = {url.scheme(),        url.username(),   url.password(),
                                                    url.hostname(),      url.port(),       url.pathname(),
                                                    strip(url.search()), strip(url.hash())};
    for (std::size_t i = 0; i < kCount; ++i) {
        if (!components_->compiled[i].matcher.matches(values[i]))
            return false;
    }
    return true;
}

// Checks only protocol, hostname and port, ignoring userinfo, path, search and hash.
bool UrlPattern::test_origin(const Url& url) const {
    if (!components_)
        return false;
    return components_->compiled[protocol].matcher.matches(url.scheme()) &&
           components_->compiled[hostname].matcher.matches(url.hostname()) &&
           components_->compiled[port].matcher.matches(url.port());
}

bool UrlPattern::test(std::string_view url) const {
    // A string that does not parse as a URL matches no pattern.
    auto parsed = parse_url(url);
    return parsed && test(*parsed);
}

const std::string& UrlPattern::component(std::string_view name) const {
    // Static so the returned reference stays valid after the call, both for an unknown name and
    // for a pattern without components.
    static const std::string empty;
    if (!components_)
        return empty;
    // Returns the canonical pattern string regenerated at compile time, not the text that was
    // given.
    for (std::size_t i = 0; i < kCount; ++i) {
        if (kComponentNames[i] == name)
            return components_->compiled[i].pattern;
    }
    return empty;
}

}  // namespace fw
