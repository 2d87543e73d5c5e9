#pragma once

// The capture program's only view of the operating system. The portable core (command line, selection,
// capture queues, mixer, start-up) is written against this interface; each backend (Windows, PulseAudio)
// implements it once, and the unit tests implement it with scripted tables and a fake clock.
//
// Threading: the core calls these from several threads (main/mixer, refresh, one per capture that is asked
// for its packets, stdin watcher). Backends must make every member safe to call concurrently, except that
// one LoopbackClient is used by one capture thread at a time (plus its creator before the thread starts and
// after it is joined, or throughout for a client that delivers its packets itself).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace app_audio {

// One entry of a process snapshot.
struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    // Executable file name as the system reports it (UTF-8, e.g. "Chrome.exe" or "pacat"). The core
    // lower-cases it (ASCII letters only, the default-locale behaviour), so backends pass it unchanged.
    std::string exe_name;
};

enum class SessionState { inactive, active, expired };

// One audio session on an active playback device. Backends report every session they could read; the core
// drops system-sounds sessions, expired sessions and pid 0 itself. A session whose state cannot be read is
// reported as expired.
struct AudioSession {
    std::uint32_t pid = 0;
    SessionState state = SessionState::expired;
    bool system_sounds = false;
};

// One packet of captured sound: interleaved 16-bit stereo at 48 kHz. `samples` holds 2 * frames values and
// stays valid until release_packet(). When `silent` is set the samples must be treated as zeros (they may be
// garbage).
struct Packet {
    const std::int16_t* samples = nullptr;
    std::uint32_t frames = 0;
    bool silent = false;
};

// Offered one packet, valid for the call only: true when it was taken whole, false when the capture queue has
// no room for all of it now (none of it was taken). A client that hands its packets over keeps a refused
// packet's sound and offers it again with its next ones: the queue is full only while the mixer is late,
// and the sound that waits meanwhile is what the mixer needs once it catches up.
using PacketHandler = std::function<bool(const Packet& packet)>;

// A process-loopback client that records one process together with all of its descendants. Made by
// Platform::activate_process_loopback; destroying it releases every OS object it holds (capture service,
// audio client, event), in that order, whether or not start() ran or succeeded.
//
// A client is asked for its packets by a capture thread (Windows: the audio engine signals an event and the
// thread fetches what it has), or it hands them over itself as it makes them (PulseAudio: the packets are
// made on the sound server's main-loop thread, and a thread per capture that only waited for them would
// cost a wake-up per packet). See deliver_to.
class LoopbackClient {
  public:
    virtual ~LoopbackClient() = default;

    // Called once, before start(). A client that hands its packets over itself keeps `deliver`, returns true,
    // and calls it for every packet, one at a time and in order, from start() until stop() returns (offering
    // a refused packet's sound again later); it is then never asked for packets and the capture runs no
    // thread of its own. false (the default): the client is asked, with wait_for_data, next_packet_size,
    // get_packet and release_packet.
    [[nodiscard]] virtual bool deliver_to(PacketHandler deliver) {
        static_cast<void>(deliver);
        return false;
    }

    // Initialise for 16-bit stereo 48 kHz with a ~20 ms buffer, set up the data-ready event and the capture
    // service, and start the stream. false on any failure (the caller then calls stop() and destroys it).
    virtual bool start() = 0;

    // --- a client that is asked for its packets, by one capture thread ---
    // Block until the data-ready event fires or `timeout` passes. The outcome is not examined by the caller.
    virtual void wait_for_data(std::chrono::milliseconds timeout) { std::this_thread::sleep_for(timeout); }

    // Size in frames of the next packet; 0 when there is none or the call failed.
    virtual std::uint32_t next_packet_size() { return 0; }

    // Get the next packet. false when the call failed (nothing to release then).
    virtual bool get_packet(Packet& packet) {
        static_cast<void>(packet);
        return false;
    }

    // Give back the packet returned by the last successful get_packet.
    virtual void release_packet(std::uint32_t frames) { static_cast<void>(frames); }

    // Stop the stream (result ignored). Called once by Capture::stop, also on a client whose start() failed.
    virtual void stop() = 0;
};

class Platform {
  public:
    virtual ~Platform() = default;

    // --- processes ---
    virtual std::uint32_t current_process_id() = 0;

    // Process that owns the window with this handle (the value as the command line converted it); 0 when the
    // handle names no window or the owner cannot be found.
    virtual std::uint32_t window_process_id(std::uint64_t window_handle) = 0;

    // Every running process, or at least those in `lineages_of` with all of their ancestors: the selection
    // walks up from those and looks at nothing else. A backend that reads one file per process (Linux) reads
    // only those. std::nullopt when no snapshot could be taken or its first entry read.
    virtual std::optional<std::vector<ProcessEntry>> process_snapshot(
        const std::set<std::uint32_t>& lineages_of) = 0;

    // --- audio ---
    // Every audio session of every active playback device. std::nullopt when the device list itself cannot be
    // had (device enumerator or endpoint enumeration failed); elements that fail to read are simply left out.
    virtual std::optional<std::vector<AudioSession>> audio_sessions() = 0;

    // Activate a process-loopback client for `pid` and its descendants; waits at most 5000 ms. On failure
    // returns nullptr. `result_code` (when given) always receives the final result code (0 = success;
    // Windows: the HRESULT, e.g. 0x800705B4 on time-out; PulseAudio: the server's error number). The start-up
    // probe calls this with the program's own pid and prints "unsupported 0x%08lx" with this code on failure.
    virtual std::unique_ptr<LoopbackClient> activate_process_loopback(std::uint32_t pid,
                                                                      std::uint32_t* result_code) = 0;

    // --- threads ---
    // Called first and last on every thread the core starts that talks to audio (refresh, capture threads):
    // Windows joins/leaves the multithreaded COM apartment here. The main thread is the backend's own
    // business.
    virtual void thread_started() {}
    virtual void thread_ending() {}

    // --- clock ---
    // Monotonic performance counter and its frequency (counts per second).
    virtual std::int64_t performance_frequency() = 0;
    virtual std::int64_t performance_counter() = 0;
    virtual void sleep_ms(std::uint32_t milliseconds) = 0;

    // The mixer's clock: calls `block` for k = 0, 1, 2, ... at the absolute deadlines t0 + frequency * k /
    // 100 (block_deadline), t0 being the time of the call, until `block` returns false; then returns. A block
    // whose deadline has passed is called at once, so a clock held up calls the missed blocks back to back
    // and never drifts. The default waits on the calling thread with performance_counter and sleep_ms: whole
    // milliseconds, at least one per sleep. A backend whose packets are made on a thread of its own (the
    // sound server's loop) may call `block` there instead, each after the packets that thread has received,
    // while the caller waits: the sound then passes one thread on its way out, as in a plain recorder, and a
    // block is never mixed while sound for it waits on the other thread.
    virtual void run_block_clock(const std::function<bool()>& block);

    // --- standard streams ---
    // Write `bytes` bytes to standard output (untranslated); true only when every byte was written. The
    // caller flushes with flush_output() after each block.
    virtual bool write_output(const void* data, std::size_t bytes) = 0;
    virtual void flush_output() = 0;

    // Write one line to standard error followed by a line feed (text mode: "\n" may leave as CR LF) and
    // flush.
    virtual void write_error_line(const std::string& line) = 0;

    // One blocking read of at most `capacity` bytes from standard input. Returns the number of bytes read;
    // 0 at the end of input; a negative value on a read error.
    virtual std::int64_t read_input(void* buffer, std::size_t capacity) = 0;

    // End the whole process at once with `code`: no destructors, no flushing, whatever other threads do.
    [[noreturn]] virtual void exit_process(int code) = 0;
};

}  // namespace app_audio
