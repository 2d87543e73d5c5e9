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

// Lines of a pipe through a fixed buffer. A line ends at a line feed or at the end of the stream; the line
// feed and one carriage return before it are removed.
class LineReader {
  public:
    explicit LineReader(fw::PipeReader& pipe) : pipe_(pipe) {}

    // The next line, whole; false at the end of the stream (or a read error) with nothing left.
    bool next(std::string& line) {
        line.clear();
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
            const auto* first = buffer_.data() + begin_;
            const auto* last = buffer_.data() + end_;
            const auto* feed = std::find(first, last, static_cast<std::uint8_t>('\n'));
            line.append(first, feed);
            begin_ = static_cast<std::size_t>(feed - buffer_.data());
            if (feed != last) {
                ++begin_;
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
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
        std::string line;
        while (lines.next(line) && fw::is_valid_utf8(line)) {
            if (!sent_ready && line.find("ready") != std::string::npos) {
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
