/*
 * Tests the accelerator text parser in three ways. A table of accepted texts is checked against
 * the expected modifier set and key. A table of rejected texts is checked against their exact
 * error messages. A round trip prints each key from A through Slash with Control and Shift as
 * canonical text, then parses that text back. Each loop sets SCOPED_TRACE, so a failing assertion
 * names the text that caused it.
 */
#include "framework/accelerator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fw::Key;
using fw::Modifier;
using fw::Modifiers;

// One accepted input, paired with the modifier set and key the parser must return for it.
struct ValidCase {
    std::string text;
    Modifiers modifiers;
    Key key;
};

TEST(AcceleratorTest, ParsesValidTexts) {
    // The cases show several rules. Matching ignores case and spaces around the parts. Aliases
    // such as CmdOrCtrl, Option, Meta and Cmd fold into one modifier, so naming Super three ways
    // still gives only Super. Long key names like KeyZ, Digit5 or numpad3 reach the same keys as
    // their short forms.
    const std::vector<ValidCase> cases{
        {"CommandOrControl+Shift+M", Modifier::Control | Modifier::Shift, Key::M},
        {"commandorcontrol+shift+m", Modifier::Control | Modifier::Shift, Key::M},
        {" CmdOrCtrl + Shift + m ", Modifier::Control | Modifier::Shift, Key::M},
        {"Ctrl+Alt+Delete", Modifier::Control | Modifier::Alt, Key::Delete},
        {"control+OPTION+f24", Modifier::Control | Modifier::Alt, Key::F24},
        {"Super+Space", Modifier::Super, Key::Space},
        {"Meta+Cmd+Command+9", Modifier::Super, Key::Digit9},
        {"Shift+0", Modifier::Shift, Key::Digit0},
        {"F1", Modifiers{}, Key::F1},
        {"Alt+F12", Modifier::Alt, Key::F12},
        {"Ctrl+KeyZ", Modifier::Control, Key::Z},
        {"Ctrl+Digit5", Modifier::Control, Key::Digit5},
        {"Shift+Num7", Modifier::Shift, Key::Numpad7},
        {"Shift+numpad3", Modifier::Shift, Key::Numpad3},
        {"Ctrl+NumAdd", Modifier::Control, Key::NumpadAdd},
        {"Ctrl+Esc", Modifier::Control, Key::Escape},
        {"Ctrl+Up", Modifier::Control, Key::ArrowUp},
        {"Ctrl+Return", Modifier::Control, Key::Enter},
        {"Ctrl+-", Modifier::Control, Key::Minus},
        {"Ctrl+Minus", Modifier::Control, Key::Minus},
        {"Ctrl+,", Modifier::Control, Key::Comma},
        {"Ctrl+/", Modifier::Control, Key::Slash},
        {"Ctrl+\\", Modifier::Control, Key::Backslash},
        {"Ctrl+`", Modifier::Control, Key::Backquote},
        {"Ctrl+BracketLeft", Modifier::Control, Key::BracketLeft},
        {"Ctrl+VolumeMute", Modifier::Control, Key::AudioVolumeMute},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = fw::parse_accelerator(c.text);
        // ASSERT rather than EXPECT: after a failed parse, the dereferences below would read a
        // missing value. The case stops here and prints the parser's own message.
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(parsed->modifiers, c.modifiers);
        EXPECT_EQ(parsed->key, c.key);
    }
}

TEST(AcceleratorTest, RejectsBadTextsWithClearErrors) {
    // Each pair holds an input and its full expected message. The position in "empty part" counts
    // parts from 1, so "Ctrl++M" fails at part 2, "Ctrl+M+" at part 3 and "+M" at part 1.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "invalid accelerator \"\": the text is empty"},
        {"   ", "invalid accelerator \"   \": the text is empty"},
        {"Ctrl+Shift", "invalid accelerator \"Ctrl+Shift\": no main key after the modifiers"},
        {"Shift", "invalid accelerator \"Shift\": no main key after the modifiers"},
        {"Ctrl++M", "invalid accelerator \"Ctrl++M\": empty part at position 2"},
        {"Ctrl+M+", "invalid accelerator \"Ctrl+M+\": empty part at position 3"},
        {"+M", "invalid accelerator \"+M\": empty part at position 1"},
        {"Ctrl+Foo", "invalid accelerator \"Ctrl+Foo\": unknown key or modifier \"Foo\""},
        {"Hyper+M", "invalid accelerator \"Hyper+M\": unknown key or modifier \"Hyper\""},
        {"Ctrl+F25", "invalid accelerator \"Ctrl+F25\": unknown key or modifier \"F25\""},
        {"Ctrl+MM", "invalid accelerator \"Ctrl+MM\": unknown key or modifier \"MM\""},
        {"M+Ctrl", "invalid accelerator \"M+Ctrl\": the main key \"M\" must be the last part"},
        {"Ctrl+A+B", "invalid accelerator \"Ctrl+A+B\": the main key \"A\" must be the last part"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        auto parsed = fw::parse_accelerator(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message, message);
    }
}

TEST(AcceleratorTest, CanonicalTextParsesBackToTheSameAccelerator) {
    // Walks every integer value from Key::A to Key::Slash and casts it to Key. Each key in that
    // range must therefore print to text that the parser turns back into an equal Accelerator.
    for (auto k = static_cast<int>(Key::A); k <= static_cast<int>(Key::Slash); ++k) {
        const fw::Accelerator accelerator{Modifier::Control | Modifier::Shift, static_cast<Key>(k)};
        const std::string text = accelerator.to_string();
        SCOPED_TRACE(text);
        auto parsed = fw::parse_accelerator(text);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(*parsed, accelerator);
    }
    // Fixes the canonical order: the modifiers print as Control, Alt, Shift, Super, whatever order
    // they were combined in.
    EXPECT_EQ((fw::Accelerator{Modifier::Super | Modifier::Shift | Modifier::Alt | Modifier::Control, Key::M})
                  .to_string(),
              "Control+Alt+Shift+Super+M");
}

}  // namespace
