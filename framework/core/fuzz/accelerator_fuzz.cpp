// A shortcut text from a page on any bytes: the accelerator parser, and its canonical text read back.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/accelerator.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto accelerator = fw::parse_accelerator(text);
    if (!accelerator) {
        FUZZ_CHECK(!accelerator.error().message.empty());
        return 0;
    }
    const auto again = fw::parse_accelerator(accelerator->to_string());
    FUZZ_CHECK(again.ok() && *again == *accelerator);
    return 0;
}
