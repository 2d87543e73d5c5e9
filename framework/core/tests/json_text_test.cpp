// The bounded JSON reader and the JSON writer against nlohmann's own parser and dump(), which they stand in
// for on the command path.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "json_reader.hpp"
#include "json_writer.hpp"

namespace fw::detail {
namespace {

using nlohmann::json;

constexpr JsonLimits kLimits{128, 16384};

std::string nlohmann_dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The reader's value as text, or "error N".
std::string read(std::string_view text, JsonLimits limits = kLimits) {
    const std::variant<json, JsonReadError> value = read_bounded_json(text, limits);
    if (const auto* error = std::get_if<JsonReadError>(&value)) {
        return "error " + std::to_string(static_cast<int>(*error));
    }
    return nlohmann_dump(std::get<json>(value));
}

TEST(JsonReader, ReadsWhatNlohmannReadsAndRefusesWhatItRefuses) {
    const std::vector<std::string> texts = {
        // values of every kind, white space, repeated keys, a byte order mark
        R"({"a":[1,-2,3.5,true,false,null,"x"],"b":{}})",
        " \t\r\n[ ] ",
        R"({"k":1,"k":2})",
        "\xEF\xBB\xBF{}",
        R"("")",
        // numbers: integers as signed or unsigned, too large ones as doubles, exponents, below a double's
        // range
        "[0,-0,18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]",
        "[1e2,1E+2,1.25e-2,-0.0,0.5,1e-400,-1e-400,2.5e-324,4.9e-324,123456789012345678901234567890]",
        // strings: escapes, valid UTF-8 of every length, a pair of escaped surrogates, long runs
        R"(["\"\\\/\b\f\n\r\t\u0000\u001f\u00e9\u20ac\uD83D\uDE00"])",
        "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"]",
        "\"" + std::string(1000, 'a') + "\\n" + std::string(13, 'b') + "\xC3\xA9" + std::string(9, 'c') +
            "\"",
        // not JSON
        "",
        " ",
        "{",
        "[1,]",
        "[1 2]",
        R"({"a" 1})",
        R"({"a":1,})",
        "{1:2}",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "+1",
        "1e400",
        "-1e400",
        "tru",
        "nulll",
        "NaN",
        "[] []",
        "\"\x01\"",
        "\"\\x\"",
        R"("\u12G4")",
        "\"abc",
        "\"\xC0\xAF\"",          // overlong
        "\"\xED\xA0\x80\"",      // a surrogate in UTF-8
        "\"\xF4\x90\x80\x80\"",  // beyond U+10FFFF
        "\"\xE2\x82\"",          // cut short
        "\"\x80\"",
        "\xEF\xBB",
        "'a'",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 80));
        const json expected = json::parse(text, nullptr, false);
        EXPECT_EQ(read(text), expected.is_discarded() ? "error 0" : nlohmann_dump(expected));
    }
}

TEST(JsonReader, LoneSurrogateEscapesReadAsReplacementCharacters) {
    EXPECT_EQ(read(R"(["\ud800","\udc00x","\ud800\ud800\udc00","\ud800\u0041","\ud800\\u","\ud800\uZ"])"),
              "error 0");  // the last escape is no escape
    EXPECT_EQ(read(R"(["\ud800","\udc00x","\ud800\ud800\udc00","\ud800\u0041","\ud800\\udc00"])"),
              "[\"\xEF\xBF\xBD\",\"\xEF\xBF\xBDx\",\"\xEF\xBF\xBD\xF0\x90\x80\x80\",\"\xEF\xBF\xBD"
              "A\",\"\xEF\xBF\xBD\\\\udc00\"]");
    EXPECT_EQ(read(R"({"k\udbff":1})"), "{\"k\xEF\xBF\xBD\":1}");
}

TEST(JsonReader, StopsAtTheFirstValueBeyondACap) {
    const auto nested = [](std::size_t levels, const std::string& tail) {
        return std::string(levels, '[') + "0" + std::string(levels, ']') + tail;
    };
    struct Case {
        std::string text;
        JsonLimits limits;
        std::string result;
    };
    const std::vector<Case> cases = {
        {nested(3, ""), {3, 100}, "[[[0]]]"},
        {nested(4, ""), {3, 100}, "error 1"},
        {nested(4, "x"), {3, 100}, "error 1"},  // the cap is met before the error further on
        {nested(1000000, ""), {128, 16384}, "error 1"},
        {R"({"a":"b","c":[]})", {8, 5}, R"({"a":"b","c":[]})"},  // object, two keys, a string, an array
        {R"({"a":"b","c":[]})", {8, 4}, "error 2"},
        {R"({"a":"b","c")", {8, 3}, "error 2"},              // the key is counted before what follows it
        {"[1,2,3,true,null]", {8, 1}, "[1,2,3,true,null]"},  // numbers and words take no allocation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(read(c.text, c.limits), c.result);
    }
}

// Random values with strings of every sort of character, valid UTF-8 or not.
json random_value(std::mt19937& random, int depth) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto text = [&] {
        static const std::vector<std::string> pieces = {"a",
                                                        "plain text ",
                                                        "\"",
                                                        "\\",
                                                        "/",
                                                        "\n",
                                                        "\x01",
                                                        "\x1f",
                                                        "\x7f",
                                                        "\xC3\xA9",
                                                        "\xE2\x82\xAC",
                                                        "\xF0\x9F\x98\x80",
                                                        "\xFF",
                                                        "\xC3",
                                                        "\xED\xA0\x80",
                                                        std::string(1, '\0'),
                                                        "0123456789abcdef"};
        std::string out;
        for (int n = pick(12); n > 0; --n) {
            out += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
        }
        return out;
    };
    switch (depth > 3 ? pick(6) : pick(8)) {
        case 0:
            return nullptr;
        case 1:
            return pick(2) == 0;
        case 2:
            return static_cast<std::int64_t>(random()) - static_cast<std::int64_t>(random()) * 4096;
        case 3:
            return static_cast<std::uint64_t>(random()) << 32 | random();
        case 4:
            return std::ldexp(static_cast<double>(random()) - 2e9, pick(200) - 100);
        case 5:
            return text();
        case 6: {
            json array = json::array();
            for (int n = pick(5); n > 0; --n) {
                array.push_back(random_value(random, depth + 1));
            }
            return array;
        }
        default: {
            json object = json::object();
            for (int n = pick(5); n > 0; --n) {
                object[text()] = random_value(random, depth + 1);
            }
            return object;
        }
    }
}

TEST(JsonWriter, WritesWhatNlohmannDumpsAndTheReaderReadsItBack) {
    std::mt19937 random(20261217);
    for (int i = 0; i < 2000; ++i) {
        const json value = random_value(random, 0);
        const std::string expected = nlohmann_dump(value);
        ASSERT_EQ(json_text(value), expected);
        EXPECT_EQ(read(expected), nlohmann_dump(json::parse(expected)));
    }
    EXPECT_EQ(json_text(json(std::string(100000, 'x') + "\t")), "\"" + std::string(100000, 'x') + "\\t\"");
    EXPECT_EQ(json_text(json(std::nan(""))), "null");
}

}  // namespace
}  // namespace fw::detail
