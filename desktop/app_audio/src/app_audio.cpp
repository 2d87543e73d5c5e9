#include "desktop/app_audio.hpp"

#include <utility>

#include "framework/event.hpp"

namespace desktop {
namespace {

// The page's sound: a document that has not taken 32 MiB of it (half a minute at the capture program's rate)
// loses the next batches until it has, and its listeners of "app-audio:dropped" hear how many bytes of PCM
// it lost, where they would have been.
constexpr std::size_t kMaxQueuedPcmText = 32 * 1024 * 1024;

// Bytes of PCM in a batch's Base64 text.
std::uint64_t pcm_bytes(const std::string& base64) {
    const std::size_t padding = base64.ends_with("==") ? 2 : base64.ends_with('=') ? 1 : 0;
    return base64.size() / 4 * 3 - padding;
}

}  // namespace

std::optional<std::filesystem::path> helper_path(const fw::AppHandle& app) {
    return helper_path_in(app.resource_dir());
}

void app_audio_start(const fw::AppHandle& app, std::optional<std::string> window_id, StartAnswer answer) {
    auto stream = std::make_shared<const fw::EventStream>(
        fw::EventStream{"app-audio:pcm", "app-audio:dropped", kMaxQueuedPcmText});
    PcmEmitter emit = [app, stream](const std::string& base64) {
        (void)app.emit_stream(*stream, base64, pcm_bytes(base64));
    };
    start_capture(app.resource_dir(), window_id, std::move(emit), std::move(answer));
}

}  // namespace desktop
