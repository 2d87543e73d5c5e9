#include "desktop/capture_readers.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "desktop/capture_session.hpp"
#include "framework/base64.hpp"
#include "framework/utf8.hpp"

namespace desktop {
namespace {

// What the watcher needs of one line of standard error, worked out piece by piece: whether the line is valid
// UTF-8 and whether it contains "ready". Only the last few bytes of a piece are kept for the next one (a word
// or a code point across the two), so a line of any length takes no more memory than one piece.
class LineCheck {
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

// Lines of a pipe through a fixed buffer. A line ends at a line feed or at the end of the stream. The pieces
// are handed on as they come, a carriage return before the line feed included: it is valid text and cannot
// be part of "ready", so it changes nothing the watcher asks of the line.
class LineReader {
  public:
    explicit LineReader(fw::PipeReader& pipe) : pipe_(pipe) {}

    // Hands the next line to check, in pieces; false at the end of the stream (or a read error) with nothing
    // left.
    bool next(LineCheck& check) {
        check.reset();
        bool any = false;
        for (;;) {
            if (begin_ == end_) {
                begin_ = 0;
                end_ = pipe_.read(buffer_);
                if (end_ == 0) {
                    return any;
                }
            }
            any = true;
            const char* text = reinterpret_cast<const char*>(buffer_.data());
            const char* first = text + begin_;
            const char* last = text + end_;
            const char* feed = std::find(first, last, '\n');
            check.add(std::string_view(first, static_cast<std::size_t>(feed - first)));
            begin_ = static_cast<std::size_t>(feed - text);
            if (feed != last) {
                ++begin_;
                return true;
            }
        }
    }

  private:
    fw::PipeReader& pipe_;
    std::array<std::uint8_t, kReadyLineBufferSize> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

void helper_ready_watcher(ReadinessSender sender, fw::PipeReader standard_error) {
    bool sent_ready = false;
    {
        LineReader lines(standard_error);
        LineCheck line;
        while (lines.next(line) && line.valid()) {
            if (!sent_ready && line.ready()) {
                (void)sender.send(true);
                sent_ready = true;
            }
        }
    }
    standard_error.close();
    if (!sent_ready) {
        (void)sender.send(false);
    }
}

bool wait_for_ready(ReadinessReceiver receiver) {
    return receiver.receive_for(kReadyTimeout).value_or(false);
}

void pcm_reader_thread(PcmEmitter emit, fw::PipeReader standard_output, std::uint64_t generation) {
    std::vector<std::uint8_t> buffer(kPcmReadSize);
    std::vector<std::uint8_t> pending;
    std::string text;
    for (;;) {
        const std::size_t count = standard_output.read(buffer);
        if (count == 0) {
            break;
        }
        pending.insert(pending.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
        if (pending.size() < kPcmMinBatch) {
            continue;
        }
        const std::size_t batch = pending.size() / kPcmFrameSize * kPcmFrameSize;
        if (CAPTURE_GENERATION.load(std::memory_order_seq_cst) == generation) {
            fw::base64_encode_into(std::span<const std::uint8_t>(pending.data(), batch), text);
            emit(text);
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(batch));
    }
    standard_output.close();
}

}  // namespace desktop
