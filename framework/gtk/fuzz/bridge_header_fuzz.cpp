// The header of a bridge message on any text: its parts, and the header written back from them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "page_bridge.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string header(reinterpret_cast<const char*>(data), size);
    const auto parts = fw::gtk::parse_bridge_header(header);
    if (!parts) {
        return 0;
    }
    for (const std::string* line : {&parts->kind, &parts->token, &parts->key}) {
        FUZZ_CHECK(line->find('\n') == std::string::npos);
    }
    FUZZ_CHECK(header.ends_with(parts->origin));
    const std::string written = parts->kind + "\n" + parts->token + "\n" + parts->key + "\n" +
                                std::to_string(parts->frame_url_length) + " " +
                                std::to_string(parts->request_length) + "\n" + parts->origin;
    FUZZ_CHECK(fw::gtk::parse_bridge_header(written) == parts);
    return 0;
}
