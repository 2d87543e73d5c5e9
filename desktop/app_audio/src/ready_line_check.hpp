#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "desktop/capture_readers.hpp"
#include "framework/utf8.hpp"

namespace desktop::detail {

// What the watcher needs of one line of standard error, worked out piece by piece: whether the line is valid
// UTF-8 and whether it contains "ready". Only the last few bytes of a piece are kept for the next one (a word
// or a code point across the two), so a line of any length takes no more memory than one piece.
class ReadyLineCheck {
  public:
    // A piece of the line, at most kReadyLineBufferSize bytes.
    void add(std::string_view piece) {
        if (!valid_) {
            return;  // the rest of the line cannot change the outcome
        }
        std::copy(piece.begin(), piece.end(), work_.begin() + static_cast<std::ptrdiff_t>(kept_));
        const std::string_view text(work_.data(), kept_ + piece.size());
        ready_ = ready_ || text.find(kReadyWord) != std::string_view::npos;

        // Check the code points from the first one not checked yet; one cut off by the piece's end waits.
        std::size_t pos = unchecked_;
        std::size_t incomplete = text.size();
        while (pos < text.size()) {
            if (static_cast<unsigned char>(text[pos]) < 0x80) {
                ++pos;
                continue;
            }
            const std::size_t start = pos;
            if (!fw::next_code_point(text, pos).valid) {
                if (pos == text.size() && may_lead(text[start])) {
                    incomplete = start;
                    break;
                }
                valid_ = false;
                return;
            }
        }
        // Keep the last bytes that a word across pieces needs, and the incomplete code point.
        const std::size_t word_tail = std::min(text.size(), kReadyWord.size() - 1);
        const std::size_t keep_from = std::min(incomplete, text.size() - word_tail);
        kept_ = text.size() - keep_from;
        unchecked_ = incomplete - keep_from;
        if (keep_from > 0) {
            std::copy(text.begin() + static_cast<std::ptrdiff_t>(keep_from), text.end(), work_.begin());
        }
    }

    // At the line's end: valid UTF-8 with no code point cut off.
    bool valid() const { return valid_ && unchecked_ == kept_; }
    bool ready() const { return ready_; }

    void reset() {
        kept_ = 0;
        unchecked_ = 0;
        valid_ = true;
        ready_ = false;
    }

  private:
    static constexpr std::string_view kReadyWord = "ready";

    // A byte that begins a sequence of two or more bytes.
    static bool may_lead(char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return value >= 0xC2 && value <= 0xF4;
    }

    std::array<char, kReadyLineBufferSize + 8> work_{};
    std::size_t kept_ = 0;       // bytes of the earlier pieces at the front of work_
    std::size_t unchecked_ = 0;  // where in them the unchecked code point begins (kept_ when none)
    bool valid_ = true;
    bool ready_ = false;
};

}  // namespace desktop::detail
