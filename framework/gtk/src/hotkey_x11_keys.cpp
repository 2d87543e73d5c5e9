/*
 * Maps a framework key to the X keysym it has on a US layout, or NoSymbol when the key has no
 * mapping. Letters, digits, function keys and keypad digits form contiguous keysym runs, so each
 * is computed as an offset from the run's first keysym; every other key comes from the switch. The
 * X11 hot key code uses the result to find a keycode and rejects NoSymbol, and menu labels use it
 * to show an accelerator.
 */
#include "hotkey_x11_keys.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace fw::gtk {

KeySym keysym_of(Key key) {
    if (is_letter(key)) {
        // Lowercase keysyms, as the unshifted letter keys carry. An index of 2 gives XK_a + 2,
        // which is XK_c.
        return XK_a + static_cast<KeySym>(letter_index(key));
    }
    if (is_digit(key)) {
        // XK_0 to XK_9 are consecutive, so an index of 7 gives XK_7.
        return XK_0 + static_cast<KeySym>(digit_index(key));
    }
    if (is_function(key)) {
        // The function keysyms are consecutive from XK_F1, so an index of 11 gives XK_F12.
        return XK_F1 + static_cast<KeySym>(function_index(key));
    }
    if (is_numpad_digit(key)) {
        // Keypad digits get their own keysyms, separate from the digit row's, so Num Lock's state
        // affects which one the keypad sends.
        return XK_KP_0 + static_cast<KeySym>(numpad_digit_index(key));
    }
    switch (key) {
        case Key::NumpadAdd:
            return XK_KP_Add;
        case Key::NumpadSubtract:
            return XK_KP_Subtract;
        case Key::NumpadMultiply:
            return XK_KP_Multiply;
        case Key::NumpadDivide:
            return XK_KP_Divide;
        case Key::NumpadDecimal:
            return XK_KP_Decimal;
        case Key::Space:
            return XK_space;
        case Key::Enter:
            return XK_Return;
        case Key::Tab:
            return XK_Tab;
        case Key::Backspace:
            return XK_BackSpace;
        case Key::Delete:
            return XK_Delete;
        case Key::Insert:
            return XK_Insert;
        case Key::Home:
            return XK_Home;
        case Key::End:
            return XK_End;
        case Key::PageUp:
            return XK_Page_Up;
        case Key::PageDown:
            return XK_Page_Down;
        case Key::ArrowUp:
            return XK_Up;
        case Key::ArrowDown:
            return XK_Down;
        case Key::ArrowLeft:
            return XK_Left;
        case Key::ArrowRight:
            return XK_Right;
        case Key::Escape:
            return XK_Escape;
        case Key::PrintScreen:
            return XK_Print;
        case Key::ScrollLock:
            return XK_Scroll_Lock;
        case Key::Pause:
            return XK_Pause;
        case Key::CapsLock:
            return XK_Caps_Lock;
        case Key::NumLock:
            return XK_Num_Lock;
        case Key::AudioVolumeUp:
            return XF86XK_AudioRaiseVolume;
        case Key::AudioVolumeDown:
            return XF86XK_AudioLowerVolume;
        case Key::AudioVolumeMute:
            return XF86XK_AudioMute;
        case Key::MediaPlayPause:
            return XF86XK_AudioPlay;
        case Key::MediaStop:
            return XF86XK_AudioStop;
        case Key::MediaTrackNext:
            return XF86XK_AudioNext;
        case Key::MediaTrackPrevious:
            return XF86XK_AudioPrev;
        case Key::Backquote:
            return XK_grave;
        case Key::Minus:
            return XK_minus;
        case Key::Equal:
            return XK_equal;
        case Key::BracketLeft:
            return XK_bracketleft;
        case Key::BracketRight:
            return XK_bracketright;
        case Key::Backslash:
            return XK_backslash;
        case Key::Semicolon:
            return XK_semicolon;
        case Key::Quote:
            return XK_apostrophe;
        case Key::Comma:
            return XK_comma;
        case Key::Period:
            return XK_period;
        case Key::Slash:
            return XK_slash;
        // Any key without a case here yields NoSymbol, which register_hotkey reports as a key that
        // is not on this keyboard.
        default:
            return NoSymbol;
    }
}

}  // namespace fw::gtk
