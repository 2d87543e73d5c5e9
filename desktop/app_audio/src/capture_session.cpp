#include "desktop/capture_session.hpp"

#include "framework/task.hpp"

namespace desktop {

const char* capture_program_file_name() {
    return CHORVO_CAPTURE_PROGRAM_FILE_NAME;
}

std::optional<std::filesystem::path> helper_path_in(
    const std::optional<std::filesystem::path>& resource_dir) {
    if (!resource_dir) {
        return std::nullopt;
    }
    std::filesystem::path path = *resource_dir / capture_program_file_name();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);  // follows links
    if (error || status.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    return path;
}

void stop_capture() {
    CAPTURE_GENERATION.fetch_add(1, std::memory_order_seq_cst);
    std::optional<CaptureSession> session;
    {
        auto guard = CAPTURE.lock();
        session.swap(*guard);
    }
    if (!session || !session->child) {
        return;
    }
    session->child->close_standard_input();
    std::unique_ptr<CaptureChild> child = std::move(session->child);
    std::shared_ptr<CaptureChild> reaped = std::move(child);
    fw::spawn_thread([reaped] { reaped->reap(); });
}

}  // namespace desktop
