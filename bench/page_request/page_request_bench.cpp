// What one page message costs the event loop. Messages up to 8 KiB (request and frame URL) are checked and
// parsed on the event-loop thread: the worst shapes of that size are timed here, each beside a bare reference
// (nlohmann's own parse of the same text). Longer messages are prepared on a worker; what is left for the
// event loop is freeing the arguments once the command has run, timed for the largest arguments that pass the
// limits.

#include <benchmark/benchmark.h>

#include <string>

#include "framework/access.hpp"
#include "page_request.hpp"

namespace {

constexpr std::size_t kInline = fw::detail::kInlineRequestBytes;

const fw::AccessAuthority& authority() {
    static const fw::AccessAuthority value = fw::build_access_authority(
        fw::CatalogueTable{}, fw::PermissionSet{}, fw::parse_url("https://app.test/"));
    return value;
}

// {"cmd":"own_command","args":[item,item,...]} up to about `size` bytes.
std::string request_of(const std::string& item, std::size_t size) {
    std::string text = R"({"cmd":"own_command","args":[)";
    while (text.size() + item.size() + 3 < size) {
        text += item;
        text += ',';
    }
    text.back() = ']';
    return text + "}";
}

std::string shape(int which, std::size_t size) {
    switch (which) {
        case 0:  // objects and arrays, nested as deep as allowed
            return request_of(std::string(126, '[') + std::string(126, ']'), size);
        case 1:  // empty arrays side by side
            return request_of("[]", size);
        case 2:  // short strings
            return request_of(R"("")", size);
        default:  // one string of escapes
            return R"({"cmd":"own_command","args":")" + [&] {
                std::string escapes;
                while (escapes.size() + 40 < size) {
                    escapes += "\\u00e9";
                }
                return escapes;
            }() + "\"}";
    }
}

const char* const kShapeNames[] = {"deep", "arrays", "strings", "escapes"};

// Check and parse of a message handled on the event loop, its arguments freed there too.
void inline_message(benchmark::State& state) {
    const std::string text = shape(static_cast<int>(state.range(0)), kInline - 64);
    state.SetLabel(kShapeNames[state.range(0)]);
    for (auto _ : state) {
        const fw::CommandDecision decision = fw::check_page_command(
            authority(), "own_command", "https://app.test/", "main", "main", fw::page_key());
        auto args = fw::detail::parse_page_request(text);
        benchmark::DoNotOptimize(decision.kind);
        benchmark::DoNotOptimize(args.ok());
    }
}

// The bare reference: nlohmann's parse of the same text, the value freed.
void bare_parse(benchmark::State& state) {
    const std::string text = shape(static_cast<int>(state.range(0)), kInline - 64);
    state.SetLabel(kShapeNames[state.range(0)]);
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
        benchmark::DoNotOptimize(value.is_object());
    }
}

// The check of a message whose frame URL fills the inline size.
void inline_long_url(benchmark::State& state) {
    const std::string url = "https://app.test/?" + std::string(kInline - 64, 'q');
    for (auto _ : state) {
        const fw::CommandDecision decision =
            fw::check_page_command(authority(), "own_command", url, "main", "main", fw::page_key());
        benchmark::DoNotOptimize(decision.kind);
    }
}

// Freeing the largest arguments that pass: the most strings a request may hold (16,384 less the request
// object, its two keys, the command and the array), of 58 characters each, about 1 MiB in all.
void free_largest_arguments(benchmark::State& state) {
    std::string text = R"({"cmd":"own_command","args":[)";
    for (std::size_t i = 0; i < fw::detail::kMaxRequestItems - 5; ++i) {
        text += (i == 0 ? "\"" : ",\"") + std::string(58, 'x') + "\"";
    }
    text += "]}";
    for (auto _ : state) {
        state.PauseTiming();
        auto args = fw::detail::parse_page_request(text);
        if (!args) {
            state.SkipWithError(args.error().message.c_str());
            break;
        }
        state.ResumeTiming();
        args = fw::Error{"freed"};
        benchmark::DoNotOptimize(args.ok());
    }
}

}  // namespace

BENCHMARK(inline_message)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(bare_parse)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(inline_long_url)->Unit(benchmark::kMicrosecond);
BENCHMARK(free_largest_arguments)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
