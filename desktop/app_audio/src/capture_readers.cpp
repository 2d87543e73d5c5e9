#include "desktop/capture_readers.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "desktop/capture_session.hpp"
#include "framework/base64.hpp"
#include "framework/utf8.hpp"
#include "ready_line_check.hpp"

namespace desktop {
namespace {

// Lines of a pipe through a fixed buffer. A line ends at a line feed or at the end of the stream. The pieces
// are handed on as they come, a carriage return before the line feed included: it is valid text and cannot
// be part of "ready", so it changes nothing the watcher asks of the line.
class LineReader {
  public:
    explicit LineReader(fw::PipeReader& pipe) : pipe_(pipe) {}

    // Hands the next line to check, in pieces; false at the end of the stream (or a read error) with nothing
    // left.
    bool next(detail::ReadyLineCheck& check) {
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
        detail::ReadyLineCheck line;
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
