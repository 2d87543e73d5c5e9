/*
 * Converts shortcut text such as "Ctrl+Shift+K" to an Accelerator and back. parse_accelerator
 * splits the text on '+', trims each part, tries each part first as a modifier and then as a key,
 * and requires exactly one key, in the last position. find_key tries the contiguous ranges
 * (letters, digits, function keys, number-pad digits, bare or with a prefix) by adding a name's
 * index to the range's first Key, then the canonical named keys, then the aliases. key_name and
 * Accelerator::to_string run the other way and only ever produce canonical names. Every name
 * comparison ignores ASCII case.
 */
#include "framework/accelerator.hpp"

#include <array>
#include <optional>
#include <vector>

namespace fw {
namespace {

// Pairs a spelling with its key; both the canonical table and the alias table use it.
struct NamedKey {
    std::string_view name;
    Key key;
};

// Keys outside the letter, digit, function-key and number-pad-digit ranges, canonical name first.
constexpr std::array kNamedKeys{
    NamedKey{"NumpadAdd", Key::NumpadAdd},
    NamedKey{"NumpadSubtract", Key::NumpadSubtract},
    NamedKey{"NumpadMultiply", Key::NumpadMultiply},
    NamedKey{"NumpadDivide", Key::NumpadDivide},
    NamedKey{"NumpadDecimal", Key::NumpadDecimal},
    NamedKey{"Space", Key::Space},
    NamedKey{"Enter", Key::Enter},
    NamedKey{"Tab", Key::Tab},
    NamedKey{"Backspace", Key::Backspace},
    NamedKey{"Delete", Key::Delete},
    NamedKey{"Insert", Key::Insert},
    NamedKey{"Home", Key::Home},
    NamedKey{"End", Key::End},
    NamedKey{"PageUp", Key::PageUp},
    NamedKey{"PageDown", Key::PageDown},
    NamedKey{"ArrowUp", Key::ArrowUp},
    NamedKey{"ArrowDown", Key::ArrowDown},
    NamedKey{"ArrowLeft", Key::ArrowLeft},
    NamedKey{"ArrowRight", Key::ArrowRight},
    NamedKey{"Escape", Key::Escape},
    NamedKey{"PrintScreen", Key::PrintScreen},
    NamedKey{"ScrollLock", Key::ScrollLock},
    NamedKey{"Pause", Key::Pause},
    NamedKey{"CapsLock", Key::CapsLock},
    NamedKey{"NumLock", Key::NumLock},
    NamedKey{"AudioVolumeUp", Key::AudioVolumeUp},
    NamedKey{"AudioVolumeDown", Key::AudioVolumeDown},
    NamedKey{"AudioVolumeMute", Key::AudioVolumeMute},
    NamedKey{"MediaPlayPause", Key::MediaPlayPause},
    NamedKey{"MediaStop", Key::MediaStop},
    NamedKey{"MediaTrackNext", Key::MediaTrackNext},
    NamedKey{"MediaTrackPrevious", Key::MediaTrackPrevious},
    NamedKey{"Backquote", Key::Backquote},
    NamedKey{"Minus", Key::Minus},
    NamedKey{"Equal", Key::Equal},
    NamedKey{"BracketLeft", Key::BracketLeft},
    NamedKey{"BracketRight", Key::BracketRight},
    NamedKey{"Backslash", Key::Backslash},
    NamedKey{"Semicolon", Key::Semicolon},
    NamedKey{"Quote", Key::Quote},
    NamedKey{"Comma", Key::Comma},
    NamedKey{"Period", Key::Period},
    NamedKey{"Slash", Key::Slash},
};

// Other spellings accepted by the parser.
constexpr std::array kKeyAliases{
    NamedKey{"NumAdd", Key::NumpadAdd},
    NamedKey{"NumSub", Key::NumpadSubtract},
    NamedKey{"NumMult", Key::NumpadMultiply},
    NamedKey{"NumDiv", Key::NumpadDivide},
    NamedKey{"NumDec", Key::NumpadDecimal},
    NamedKey{"Return", Key::Enter},
    NamedKey{"Del", Key::Delete},
    NamedKey{"Ins", Key::Insert},
    NamedKey{"Up", Key::ArrowUp},
    NamedKey{"Down", Key::ArrowDown},
    NamedKey{"Left", Key::ArrowLeft},
    NamedKey{"Right", Key::ArrowRight},
    NamedKey{"Esc", Key::Escape},
    NamedKey{"VolumeUp", Key::AudioVolumeUp},
    NamedKey{"VolumeDown", Key::AudioVolumeDown},
    NamedKey{"VolumeMute", Key::AudioVolumeMute},
    NamedKey{"MediaNextTrack", Key::MediaTrackNext},
    NamedKey{"MediaPrevTrack", Key::MediaTrackPrevious},
    NamedKey{"`", Key::Backquote},
    NamedKey{"-", Key::Minus},
    NamedKey{"=", Key::Equal},
    NamedKey{"[", Key::BracketLeft},
    NamedKey{"]", Key::BracketRight},
    NamedKey{"\\", Key::Backslash},
    NamedKey{";", Key::Semicolon},
    NamedKey{"'", Key::Quote},
    NamedKey{",", Key::Comma},
    NamedKey{".", Key::Period},
    NamedKey{"/", Key::Slash},
};

// Pairs a spelling with the modifier it sets; several spellings share one modifier.
struct NamedModifier {
    std::string_view name;
    Modifier modifier;
};

// "CommandOrControl" and "CmdOrCtrl" set Control here, while "Command", "Cmd" and "Meta" set
// Super; the spellings are distinct, so at most one entry matches a token.
constexpr std::array kModifiers{
    NamedModifier{"Control", Modifier::Control},
    NamedModifier{"Ctrl", Modifier::Control},
    NamedModifier{"CommandOrControl", Modifier::Control},
    NamedModifier{"CmdOrCtrl", Modifier::Control},
    NamedModifier{"Command", Modifier::Super},
    NamedModifier{"Cmd", Modifier::Super},
    NamedModifier{"Super", Modifier::Super},
    NamedModifier{"Meta", Modifier::Super},
    NamedModifier{"Alt", Modifier::Alt},
    NamedModifier{"Option", Modifier::Alt},
    NamedModifier{"Shift", Modifier::Shift},
};

// find_in_range turns index i into the Key `first + i`, and key_name indexes back with
// letter_index, so the order here must follow the order of the Key values starting at Key::A.
constexpr std::array<std::string_view, 26> kLetterNames{"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                                        "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                                        "S", "T", "U", "V", "W", "X", "Y", "Z"};
// Also serves the "Digit" prefix and, with Key::Numpad0 as the first key, the "Num" prefix ("Num5"
// gives Numpad5).
constexpr std::array<std::string_view, 10> kDigitNames{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
// Index 0 is F1, so "F5" sits at index 4 and maps to Key::F1 + 4.
constexpr std::array<std::string_view, 24> kFunctionNames{
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
// Canonical number-pad digit names; key_name returns these, never the shorter "Num" spellings.
constexpr std::array<std::string_view, 10> kNumpadDigitNames{"Numpad0", "Numpad1", "Numpad2", "Numpad3",
                                                             "Numpad4", "Numpad5", "Numpad6", "Numpad7",
                                                             "Numpad8", "Numpad9"};

// Only A to Z are folded; every other byte, including non-ASCII, is compared as it is.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Strings of different length can never match, so the per-character loop only runs for equal
// sizes.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The six whitespace characters of the C locale, tested directly on char.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Returns a narrower view of the same characters; nothing is copied, so the result lives only as
// long as the input text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Linear scan; returns nullopt when no spelling matches, which sends the caller on to the key
// tables.
std::optional<Modifier> find_modifier(std::string_view token) {
    for (const auto& m : kModifiers) {
        if (equals_ignoring_case(token, m.name)) {
            return m.modifier;
        }
    }
    return std::nullopt;
}

// Looks a name up in a contiguous range of keys, with an optional prefix ("Key" for "KeyM").
template <std::size_t N>
std::optional<Key> find_in_range(std::string_view token, const std::array<std::string_view, N>& names,
                                 Key first, std::string_view prefix = {}) {
    // The token must be strictly longer than the prefix, so a bare "Key" or "Digit" matches
    // nothing here. Example: "keym" passes the case-insensitive prefix check, leaves "m", matches
    // index 12 and yields Key::A + 12.
    if (!prefix.empty()) {
        if (token.size() <= prefix.size() || !equals_ignoring_case(token.substr(0, prefix.size()), prefix)) {
            return std::nullopt;
        }
        token.remove_prefix(prefix.size());
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (equals_ignoring_case(token, names[i])) {
            // Relies on each range's keys being consecutive Key values; see the order rule on the
            // name arrays.
            return static_cast<Key>(static_cast<std::size_t>(first) + i);
        }
    }
    return std::nullopt;
}

// The order decides which reading wins. "NumAdd" is tried as "Num" plus a digit, leaves "Add",
// fails that range and is found only later among the aliases. Canonical names are checked before
// aliases, and a token found nowhere gives nullopt.
std::optional<Key> find_key(std::string_view token) {
    if (auto k = find_in_range(token, kLetterNames, Key::A)) {
        return k;
    }
    if (auto k = find_in_range(token, kLetterNames, Key::A, "Key")) {
        return k;
    }
    if (auto k = find_in_range(token, kDigitNames, Key::Digit0)) {
        return k;
    }
    if (auto k = find_in_range(token, kDigitNames, Key::Digit0, "Digit")) {
        return k;
    }
    if (auto k = find_in_range(token, kFunctionNames, Key::F1)) {
        return k;
    }
    if (auto k = find_in_range(token, kNumpadDigitNames, Key::Numpad0)) {
        return k;
    }
    // "Num" followed by a digit name: "Num7" strips to "7", index 7, giving Key::Numpad0 + 7.
    if (auto k = find_in_range(token, kDigitNames, Key::Numpad0, "Num")) {
        return k;
    }
    for (const auto& named : kNamedKeys) {
        if (equals_ignoring_case(token, named.name)) {
            return named.key;
        }
    }
    for (const auto& alias : kKeyAliases) {
        if (equals_ignoring_case(token, alias.name)) {
            return alias.key;
        }
    }
    return std::nullopt;
}

// Quotes the text as the caller passed it, surrounding spaces included, so the message shows
// exactly what was rejected.
Error parse_error(std::string_view text, const std::string& reason) {
    return Error{"invalid accelerator \"" + std::string(text) + "\": " + reason};
}

}  // namespace

// Inverse of find_key for canonical names only; aliases are never returned, and a key in none of
// the tables gives "Unknown".
std::string_view key_name(Key key) {
    if (is_letter(key)) {
        return kLetterNames[static_cast<std::size_t>(letter_index(key))];
    }
    if (is_digit(key)) {
        return kDigitNames[static_cast<std::size_t>(digit_index(key))];
    }
    if (is_function(key)) {
        return kFunctionNames[static_cast<std::size_t>(function_index(key))];
    }
    if (is_numpad_digit(key)) {
        return kNumpadDigitNames[static_cast<std::size_t>(numpad_digit_index(key))];
    }
    for (const auto& named : kNamedKeys) {
        if (named.key == key) {
            return named.name;
        }
    }
    return "Unknown";
}

// Modifiers are always written in the fixed order Control, Alt, Shift, Super, whatever order they
// were parsed in: "Shift+Ctrl+a" becomes "Control+Shift+A". Each modifier name written here is
// also in kModifiers.
std::string Accelerator::to_string() const {
    std::string text;
    const std::array<std::pair<Modifier, std::string_view>, 4> order{{{Modifier::Control, "Control"},
                                                                      {Modifier::Alt, "Alt"},
                                                                      {Modifier::Shift, "Shift"},
                                                                      {Modifier::Super, "Super"}}};
    for (const auto& [modifier, name] : order) {
        if (modifiers.has(modifier)) {
            text += name;
            text += '+';
        }
    }
    text += key_name(key);
    return text;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
    // Whitespace-only text is refused here, before splitting, so it is reported as empty rather
    // than as an empty part.
    if (trim(text).empty()) {
        return parse_error(text, "the text is empty");
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        // Each '+' closes one part; after the last '+' the remainder up to the end becomes the
        // final part. "Ctrl + A" gives "Ctrl" and "A"; "Ctrl++" gives "Ctrl", "" and "", so a '+'
        // key cannot be written at all.
        const std::size_t plus = text.find('+', start);
        parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start)));
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }

    // Positions are reported from 1: "A++B" fails with "empty part at position 2".
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty()) {
            return parse_error(text, "empty part at position " + std::to_string(i + 1));
        }
    }

    Accelerator accelerator;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const bool last = i + 1 == parts.size();
        // Modifiers are tried before keys. A repeated modifier such as "Ctrl+Control+A" is simply
        // OR-ed in again without an error.
        if (auto modifier = find_modifier(part)) {
            if (last) {
                return parse_error(text, "no main key after the modifiers");
            }
            accelerator.modifiers |= *modifier;
            continue;
        }
        // A key anywhere but last is an error, so the result holds at most one key; because a
        // modifier in the last place is also an error, every accelerator returned has its key set.
        auto key = find_key(part);
        if (!key) {
            return parse_error(text, "unknown key or modifier \"" + std::string(part) + "\"");
        }
        if (!last) {
            return parse_error(text, "the main key \"" + std::string(part) + "\" must be the last part");
        }
        accelerator.key = *key;
    }
    return accelerator;
}

}  // namespace fw
