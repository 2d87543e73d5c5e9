// The header of a page bridge message, as the bridge world sends it or as anything else could.

#include "page_bridge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fw::gtk {
namespace {

TEST(PageBridgeHeader, SplitsAtTheFirstFourLineFeedsAndRefusesFewerOrBadSizes) {
    using namespace std::string_literals;
    const struct {
        std::string header;
        std::optional<BridgeHeader> parts;
    } cases[] = {
        {"invoke\n0123abcd\nfeed\n27 1048\nhttp://127.0.0.1:8080",
         BridgeHeader{"invoke", "0123abcd", "feed", 27, 1048, "http://127.0.0.1:8080"}},
        {"poll\nt\nk\n0 0\nnull", BridgeHeader{"poll", "t", "k", 0, 0, "null"}},
        // The origin is all the rest, line feeds included.
        {"invoke\nt\nk\n1 2\nhttp://x\nhttp://y\n",
         BridgeHeader{"invoke", "t", "k", 1, 2, "http://x\nhttp://y\n"}},
        {"\n\n\n0 0\n", BridgeHeader{"", "", "", 0, 0, ""}},
        {"detach\0\nt\0\nk\n0 0\n\0"s, BridgeHeader{"detach\0"s, "t\0"s, "k", 0, 0, "\0"s}},
        {"", std::nullopt},
        {"poll\nt\nk", std::nullopt},
        {"poll\nt\nk\n0 0", std::nullopt},
        {"poll\nt\nk\n0\nnull", std::nullopt},
        {"poll\nt\nk\n0  0\nnull", std::nullopt},
        {"poll\nt\nk\n-1 0\nnull", std::nullopt},
        {"poll\nt\nk\n0 0x\nnull", std::nullopt},
        {"poll\nt\nk\n99999999999999999999999 0\nnull", std::nullopt},
    };
    for (const auto& [header, parts] : cases) {
        SCOPED_TRACE(testing::PrintToString(header));
        EXPECT_EQ(parse_bridge_header(header), parts);
    }
}

}  // namespace
}  // namespace fw::gtk
