/*
 * Tests the script that hands a batch to the page as the second single-quoted argument of
 * `__webshellDeliver`, after a token. Each row builds the script with `push_script_head`,
 * `append_to_script_string` and `end_push_script`, in that order, then reads the batch back with
 * `batch_of_push_script`. Only quotes, backslashes, control bytes and U+2028/U+2029 are escaped;
 * other bytes, cut-short UTF-8 included, are copied.
 */
#include "framework/push_script.hpp"

#include <gtest/gtest.h>

namespace fw {
namespace {

TEST(PushScript, EscapesOnlyWhatEndsOrChangesALiteralAndReadsBackExactly) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {R"([{"event":"s","payload":"QUJD+/="}])", R"([{"event":"s","payload":"QUJD+/="}])"},
        {"it's", R"(it\'s)"},
        {R"(a\"b)", R"(a\\"b)"},
        {std::string("\n\r\t\0\x1f", 5), R"(\x0a\x0d\x09\x00\x1f)"},
        {"\xe2\x80\xa8|\xe2\x80\xa9", R"(\u2028|\u2029)"},
        {"\xe2\x82\xac \xc3\xa9 \xe2\x80\xa7 \xe2", "\xe2\x82\xac \xc3\xa9 \xe2\x80\xa7 \xe2"},  // copied
        {"</script>", "</script>"},
    };
    for (const auto& [text, escaped] : cases) {
        std::string script = push_script_head("0123abcd");
        append_to_script_string(script, text);
        end_push_script(script);
        EXPECT_EQ(script, "__webshellDeliver('0123abcd','" + escaped + "')");
        EXPECT_EQ(batch_of_push_script(script), text) << escaped;
    }
    // Text not in this exact shape gives nullopt rather than a partial batch: a missing
    // parenthesis, another function, one argument, `\q`, or a `\x` with one hex digit.
    for (const std::string_view other :
         {"", "__webshellDeliver('a','b'", "x('a','b')", "__webshellDeliver('a')",
          R"(__webshellDeliver('a','\q'))", R"(__webshellDeliver('a','\x4'))"}) {
        EXPECT_EQ(batch_of_push_script(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace fw
