// The header of a page bridge message, as the bridge world sends it or as anything else could.

#include "page_bridge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fw::gtk {
namespace {

TEST(PageBridgeHeader, SplitsAtTheFirstThreeLineFeedsAndRefusesFewer) {
    using namespace std::string_literals;
    const struct {
        std::string header;
        std::optional<BridgeHeader> parts;
    } cases[] = {
        {"poll\n0123abcd\nfeed\nhttp://127.0.0.1:8080/a?b#c",
         BridgeHeader{"poll", "0123abcd", "feed", "http://127.0.0.1:8080/a?b#c"}},
        // The frame URL is all the rest, line feeds included.
        {"invoke\nt\nk\nhttp://x/\nhttp://y/\n", BridgeHeader{"invoke", "t", "k", "http://x/\nhttp://y/\n"}},
        {"\n\n\n", BridgeHeader{"", "", "", ""}},
        {"detach\0\nt\0\nk\n\0"s, BridgeHeader{"detach\0"s, "t\0"s, "k", "\0"s}},
        {"", std::nullopt},
        {"poll", std::nullopt},
        {"poll\nt", std::nullopt},
        {"poll\nt\nk", std::nullopt},
        {"poll\nt\nk\r", std::nullopt},
        {"\n\n", std::nullopt},
    };
    for (const auto& [header, parts] : cases) {
        SCOPED_TRACE(testing::PrintToString(header));
        const std::optional<BridgeHeader> parsed = parse_bridge_header(header);
        ASSERT_EQ(parsed.has_value(), parts.has_value());
        if (parts) {
            EXPECT_EQ(parsed->kind, parts->kind);
            EXPECT_EQ(parsed->token, parts->token);
            EXPECT_EQ(parsed->key, parts->key);
            EXPECT_EQ(parsed->frame_url, parts->frame_url);
        }
    }
}

}  // namespace
}  // namespace fw::gtk
