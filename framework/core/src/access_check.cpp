/*
 * Gates every command a page sends. Each command must carry this process's random page key;
 * otherwise it is dropped before any access lookup. Next the access authority decides the caller's
 * origin and grants, and the command is rejected, or classified as a plugin command or the app's
 * own.
 */
#include <cstdio>
#include <random>

#include "framework/access.hpp"

namespace fw {
namespace {

// Four random 32-bit words, eight hex digits each, lowest nibble first, give 32 characters.
std::string draw_page_key() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device device;
    std::string key;
    key.reserve(32);
    for (int word = 0; word < 4; ++word) {
        std::uint32_t bits = device();
        for (int nibble = 0; nibble < 8; ++nibble) {
            key += kHex[bits & 0xF];
            bits >>= 4;
        }
    }
    return key;
}

// Compares without an early exit, so that the time taken says nothing about the key.
bool same_key(std::string_view sent, std::string_view expected) {
    // A length mismatch marks the result as different up front; the loop then always runs over the
    // expected key's full length, reading '\0' past the end of a shorter sent key.
    unsigned difference = sent.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const char c = i < sent.size() ? sent[i] : '\0';
        difference |= static_cast<unsigned char>(c ^ expected[i]);
    }
    return difference == 0;
}

}  // namespace

// Drawn once, on the first call, and kept for the whole process.
const std::string& page_key() {
    static const std::string key = draw_page_key();
    return key;
}

bool matches_page_key(std::string_view sent) {
    return same_key(sent, page_key());
}

CommandDecision check_page_command(const AccessAuthority& authority, std::string_view command,
                                   std::string_view page_url, std::string_view window_label,
                                   std::string_view webview_label, std::string_view page_key_sent) {
    const std::optional<Url> url = parse_url(page_url);
    // A page URL that does not parse is treated as the origin "null".
    const std::string origin = url ? url->origin() : "null";
    // The lambda captures page_url by reference and is only called during this call.
    return check_page_command(
        authority, command, origin, [&] { return std::string(page_url); }, window_label, webview_label,
        page_key_sent);
}

CommandDecision check_page_command(const AccessAuthority& authority, std::string_view command,
                                   std::string_view page_origin, const PageUrlSource& page_url,
                                   std::string_view window_label, std::string_view webview_label,
                                   std::string_view page_key_sent) {
    CommandDecision decision;
    // The origin is worked out before the key check so that dropped decisions carry it too.
    decision.origin = authority.command_origin(command, page_origin, page_url);

    if (!matches_page_key(page_key_sent)) {
        std::fprintf(stderr,
                     "page command \"%.*s\" dropped: the page key sent with it is not this run's key\n",
                     static_cast<int>(command.size()), command.data());
        decision.kind = CommandDecision::Kind::Drop;
        return decision;
    }

    AccessAuthority::Lookup access = authority.lookup(command, window_label, webview_label, decision.origin);
    const PageCommandName name = parse_page_command(command);

    // The app's own commands from local content pass without grants unless the app has its own
    // command manifest; kChannelDataCommand is exempt from the grant check for every caller.
    const bool own_from_local = !name.is_plugin && decision.origin.kind == CommandOrigin::Kind::Local &&
                                !access.has_own_command_manifest;
    if (!own_from_local && !access.grants && command != kChannelDataCommand) {
        decision.kind = CommandDecision::Kind::Reject;
        decision.text = not_allowed_by_acl(command);
        return decision;
    }

    if (access.grants) {
        decision.grants = std::move(*access.grants);
    }
    if (name.is_plugin) {
        decision.kind = CommandDecision::Kind::Plugin;
        decision.plugin = std::string(name.plugin);
        decision.command = std::string(name.command);
    } else {
        decision.kind = CommandDecision::Kind::Own;
    }
    return decision;
}

}  // namespace fw
