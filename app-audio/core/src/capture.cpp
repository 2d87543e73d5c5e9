#include "app_audio/capture.hpp"

#include <algorithm>
#include <array>
#include <chrono>

namespace app_audio {

void append_packet(SampleQueue& queue, const Packet& packet) {
    constexpr float scale = 3.0517578125e-05f;  // 2^-15: -32768 becomes -1.0
    const std::size_t count = std::size_t{2} * packet.frames;
    if (packet.silent) {
        queue.append(nullptr, count);
        return;
    }
    // Converted a piece at a time, each piece appended in one go.
    std::array<float, 960> converted;
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(count - done, converted.size());
        const std::int16_t* in = packet.samples + done;
        float* out = converted.data();
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = static_cast<float>(in[i]) * scale;
        }
        queue.append(converted.data(), n);
        done += n;
    }
}

Capture::Capture(Platform& platform, std::uint32_t pid) : platform_(platform), pid_(pid) {}

Capture::~Capture() {
    stop();
}

bool Capture::set_up() {
    client_ = platform_.activate_process_loopback(pid_, nullptr);
    if (!client_) {
        return false;
    }
    // A packet that would push the oldest samples out is refused instead (unless the queue is empty: one
    // that could never fit goes in, keeping its newest samples): the client keeps it until the mixer has made
    // room, so that a late mixer does not cost the sound queued for it.
    const bool delivers = client_->deliver_to([this](const Packet& packet) {
        std::lock_guard lock(queue_lock);
        if (!queue.empty() && queue.size() + std::size_t{2} * packet.frames > MAX_QUEUED_SAMPLES) {
            return false;
        }
        append_packet(queue, packet);
        return true;
    });
    if (!client_->start()) {
        return false;
    }
    if (delivers) {
        return true;  // the client fills the queue from its own thread until stop()
    }
    running_.store(true);
    thread_ = std::thread([this] { capture_thread(); });
    return true;
}

void Capture::stop() {
    running_.exchange(false);
    if (thread_.joinable()) {
        thread_.join();
    }
    if (client_) {
        client_->stop();
        client_.reset();
    }
}

void Capture::capture_thread() {
    platform_.thread_started();
    while (running_.load()) {
        client_->wait_for_data(std::chrono::milliseconds(100));
        while (running_.load()) {
            if (client_->next_packet_size() == 0) {
                break;
            }
            Packet packet;
            if (!client_->get_packet(packet)) {
                break;
            }
            {
                std::lock_guard lock(queue_lock);
                append_packet(queue, packet);
            }
            client_->release_packet(packet.frames);
        }
    }
    platform_.thread_ending();
}

}  // namespace app_audio
