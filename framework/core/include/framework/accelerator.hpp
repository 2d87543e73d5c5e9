#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace fw {

// Modifier keys of a keyboard accelerator, as bit flags.
enum class Modifier : std::uint8_t {
    Shift = 1,
    Control = 2,
    Alt = 4,
    Super = 8,
};

// A set of Modifier flags.
class Modifiers {
  public:
    constexpr Modifiers() = default;
    constexpr Modifiers(Modifier m) : bits_(static_cast<std::uint8_t>(m)) {}

    constexpr bool has(Modifier m) const { return (bits_ & static_cast<std::uint8_t>(m)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr std::uint8_t bits() const { return bits_; }
    constexpr Modifiers operator|(Modifiers other) const { return from_bits(bits_ | other.bits_); }
    constexpr Modifiers& operator|=(Modifiers other) { return *this = *this | other; }
    constexpr bool operator==(const Modifiers&) const = default;

    static constexpr Modifiers from_bits(unsigned bits) {
        Modifiers m;
        m.bits_ = static_cast<std::uint8_t>(bits & 0x0F);
        return m;
    }

  private:
    std::uint8_t bits_ = 0;
};

constexpr Modifiers operator|(Modifier a, Modifier b) {
    return Modifiers(a) | Modifiers(b);
}

// The main key of an accelerator, named after the physical key (US layout). Letters, digits, function keys
// and number-pad digits are contiguous ranges so that backends can map them by offset.
enum class Key : std::uint16_t {
    // clang-format off
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
    Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
    NumpadAdd, NumpadSubtract, NumpadMultiply, NumpadDivide, NumpadDecimal,
    Space, Enter, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
    ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Escape, PrintScreen, ScrollLock, Pause, CapsLock, NumLock,
    AudioVolumeUp, AudioVolumeDown, AudioVolumeMute,
    MediaPlayPause, MediaStop, MediaTrackNext, MediaTrackPrevious,
    Backquote, Minus, Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Comma, Period, Slash,
    // clang-format on
};

// Offset of a key inside its contiguous range: letter_index(Key::C) == 2, function_index(Key::F1) == 0.
constexpr bool is_letter(Key k) {
    return k >= Key::A && k <= Key::Z;
}
constexpr bool is_digit(Key k) {
    return k >= Key::Digit0 && k <= Key::Digit9;
}
constexpr bool is_function(Key k) {
    return k >= Key::F1 && k <= Key::F24;
}
constexpr bool is_numpad_digit(Key k) {
    return k >= Key::Numpad0 && k <= Key::Numpad9;
}
constexpr int letter_index(Key k) {
    return static_cast<int>(k) - static_cast<int>(Key::A);
}
constexpr int digit_index(Key k) {
    return static_cast<int>(k) - static_cast<int>(Key::Digit0);
}
constexpr int function_index(Key k) {
    return static_cast<int>(k) - static_cast<int>(Key::F1);
}
constexpr int numpad_digit_index(Key k) {
    return static_cast<int>(k) - static_cast<int>(Key::Numpad0);
}

// Canonical name of a key, as to_string() writes it: "M", "0", "F5", "Space", "Minus", "Numpad3".
std::string_view key_name(Key key);

// A keyboard combination: zero or more modifiers and exactly one main key.
struct Accelerator {
    Modifiers modifiers;
    Key key = Key::A;

    bool operator==(const Accelerator&) const = default;

    // Canonical text, modifiers in the order Control, Alt, Shift, Super: "Control+Shift+M".
    std::string to_string() const;
};

// Parses an accelerator text such as "CommandOrControl+Shift+M".
//
// The text is split at "+"; every part is trimmed of white space and compared without regard to letter
// case. Modifiers come first and exactly one main key comes last. Modifiers: Control/Ctrl,
// CommandOrControl/CmdOrCtrl (Control on this platform), Command/Cmd/Super/Meta, Alt/Option, Shift.
// Keys: A-Z, 0-9, F1-F24, named keys (Space, Enter, Tab, Escape, arrows, Home, ...), number-pad keys and
// punctuation, either as the character ("-", ",", "/") or as its code name ("Minus", "Comma", "Slash").
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace fw
