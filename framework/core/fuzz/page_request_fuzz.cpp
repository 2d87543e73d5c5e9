// A page's request text on any bytes: the bounded parse, its errors and the arguments it gives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "page_request.hpp"

namespace {

// Depth counts objects and arrays, a scalar being 0; items counts objects, arrays, strings and keys.
void measure(const nlohmann::json& value, std::size_t level, std::size_t& depth, std::size_t& items) {
    if (value.is_structured()) {
        depth = std::max(depth, level + 1);
        ++items;
        for (const auto& [key, element] : value.items()) {
            items += value.is_object() ? 1 : 0;
            measure(element, level + 1, depth, items);
        }
    } else if (value.is_string()) {
        ++items;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = fw::detail::parse_page_request(text);
    if (!parsed) {
        FUZZ_CHECK(parsed.error().message.starts_with("invalid page command: "));
        return 0;
    }
    if (const auto* args = std::get_if<nlohmann::json>(&*parsed)) {
        // Within the bounds (the request object around the arguments counts as one level and one item).
        std::size_t depth = 0;
        std::size_t items = 0;
        measure(*args, 0, depth, items);
        FUZZ_CHECK(depth + 1 <= fw::detail::kMaxRequestDepth);
        FUZZ_CHECK(items + 1 <= fw::detail::kMaxRequestItems);
        // The arguments are valid JSON text again (strict UTF-8), and a request that carries that text gives
        // the same arguments.
        const std::string dumped = args->dump();
        auto again = fw::detail::parse_page_request("{\"args\":" + dumped + "}");
        FUZZ_CHECK(again.ok());
        const auto* args_again = std::get_if<nlohmann::json>(&*again);
        FUZZ_CHECK(args_again != nullptr && *args_again == *args);
    }
    return 0;
}
