// The bounded JSON reader and the JSON writer on any bytes, against nlohmann's own parser and dump(), which
// they stand in for on the command path.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "json_reader.hpp"
#include "json_writer.hpp"

namespace {

constexpr fw::detail::JsonLimits kLimits{64, 100000};

// Texts on which the reader knowingly differs from nlohmann: an escaped UTF-16 surrogate (which may be lone:
// the reader gives U+FFFD where nlohmann refuses) and a NUL byte (nlohmann stops reading at one).
bool differs_knowingly(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return true;
    }
    for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
        if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) {
            return true;
        }
    }
    return false;
}

std::size_t depth_of(const nlohmann::json& value) {
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const auto& element : value) {
            deepest = std::max(deepest, depth_of(element));
        }
        return deepest + 1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = fw::detail::read_bounded_json(text, kLimits);
    const nlohmann::json expected = nlohmann::json::parse(text, nullptr, false);
    if (const auto* value = std::get_if<nlohmann::json>(&read)) {
        // What the writer makes of a value read is nlohmann's dump of it, and reads back to the same value.
        const std::string written = fw::detail::json_text(*value);
        FUZZ_CHECK(written == value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        auto again = fw::detail::read_bounded_json(written, kLimits);
        const auto* value_again = std::get_if<nlohmann::json>(&again);
        FUZZ_CHECK(value_again != nullptr && *value_again == *value);
        if (!differs_knowingly(text)) {
            FUZZ_CHECK(!expected.is_discarded() && expected == *value);
        }
    } else if (!differs_knowingly(text)) {
        const auto error = std::get<fw::detail::JsonReadError>(read);
        if (error == fw::detail::JsonReadError::Syntax) {
            FUZZ_CHECK(expected.is_discarded());
        } else {
            // Refused for a cap: a value nlohmann reads whole is beyond the depth cap when that is the
            // refusal.
            FUZZ_CHECK(error != fw::detail::JsonReadError::TooDeep || expected.is_discarded() ||
                       depth_of(expected) > kLimits.max_depth);
        }
    }
    return 0;
}
