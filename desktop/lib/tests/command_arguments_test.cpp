/*
 * Checks the argument readers against exact rejection texts: each JSON kind in the wrong place,
 * missing and case-different keys, non-object payloads, string escaping, and raw-bytes payloads.
 * Every case is compared against the full message, including the shared prefix.
 */
#include <gtest/gtest.h>

#include "desktop/command_arguments.hpp"

namespace desktop {
namespace {

using nlohmann::json;

// One JSON input and its expected result: a value when accepted, else the rejection text without
// the prefix.
struct BoolCase {
    const char* arguments;  // JSON text
    std::optional<bool> value;
    // Empty for accepted cases; the loop chooses the branch by value and never reads it then.
    const char* rejection;
};

TEST(CommandArguments, RequiredBoolean) {
    const std::string prefix = "invalid args `on` for command `set_in_call`: ";
    // Large and odd numbers pin describe_json_value's output: the largest unsigned 64-bit integer
    // goes through the unsigned branch, and 1e21 shows the plain decimal form with ".0".
    const BoolCase cases[] = {
        {R"({"on":true})", true, ""},
        {R"({"on":false,"app":1,"x":[]})", false, ""},
        {R"({})", std::nullopt, "command set_in_call missing required key on"},
        {R"([true])", std::nullopt, "command set_in_call missing required key on"},
        {R"("on")", std::nullopt, "command set_in_call missing required key on"},
        {R"({"On":true})", std::nullopt, "command set_in_call missing required key on"},
        {R"({"on":"true"})", std::nullopt, "invalid type: string \"true\", expected a boolean"},
        {R"({"on":1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
        {R"({"on":-7})", std::nullopt, "invalid type: integer `-7`, expected a boolean"},
        {R"({"on":18446744073709551615})", std::nullopt,
         "invalid type: integer `18446744073709551615`, expected a boolean"},
        {R"({"on":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected a boolean"},
        {R"({"on":2.0})", std::nullopt, "invalid type: floating point `2.0`, expected a boolean"},
        {R"({"on":1e21})", std::nullopt,
         "invalid type: floating point `1000000000000000000000.0`, expected a boolean"},
        {R"({"on":null})", std::nullopt, "invalid type: null, expected a boolean"},
        {R"({"on":[true]})", std::nullopt, "invalid type: sequence, expected a boolean"},
        {R"({"on":{}})", std::nullopt, "invalid type: map, expected a boolean"},
        {R"({"on":"a\"b\\c\n"})", std::nullopt, R"(invalid type: string "a\"b\\c\n", expected a boolean)"},
    };
    for (const BoolCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The parsed JSON converts to the JSON alternative of CommandArguments.
        const auto result = read_required_bool(json::parse(c.arguments), "set_in_call", "on");
        if (c.value) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result.value(), *c.value);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message, prefix + c.rejection);
        }
    }
}

// Rejection here, not value, marks the outcome, because an accepted optional string may itself be
// empty.
struct StringCase {
    const char* arguments;
    std::optional<std::string> value;
    const char* rejection;  // nullptr: accepted
};

TEST(CommandArguments, OptionalString) {
    const std::string prefix = "invalid args `windowId` for command `app_audio_start`: ";
    // The "null" case is a whole payload that is not an object, which still succeeds as absent.
    const StringCase cases[] = {
        {R"({})", std::nullopt, nullptr},
        {R"(null)", std::nullopt, nullptr},
        {R"({"windowId":null})", std::nullopt, nullptr},
        {R"({"windowId":""})", "", nullptr},
        {R"({"windowId":"000123"})", "000123", nullptr},
        {R"({"windowId":123})", std::nullopt, "invalid type: integer `123`, expected a string"},
        {R"({"windowId":false})", std::nullopt, "invalid type: boolean `false`, expected a string"},
        {R"({"windowId":["1"]})", std::nullopt, "invalid type: sequence, expected a string"},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto result = read_optional_string(json::parse(c.arguments), "app_audio_start", "windowId");
        if (c.rejection == nullptr) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result.value(), c.value);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message, prefix + c.rejection);
        }
    }
}

TEST(CommandArguments, RawBytesFailEveryKey) {
    // The bytes spell "{}", but because they are bytes both readers refuse them before looking for
    // any key.
    const CommandArguments bytes = std::vector<std::uint8_t>{'{', '}'};
    EXPECT_EQ(
        read_required_bool(bytes, "set_in_call", "on").error().message,
        "invalid args `on` for command `set_in_call`: command set_in_call expected a value for key on but "
        "the IPC call used a bytes payload");
    EXPECT_EQ(
        read_optional_string(bytes, "app_audio_start", "windowId").error().message,
        "invalid args `windowId` for command `app_audio_start`: command app_audio_start expected a value "
        "for key windowId but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace desktop
