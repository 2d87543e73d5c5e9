/*
 * Pushes a whole buffer into a descriptor, looping over partial writes and retrying writes a
 * signal interrupted.
 */
#include "write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace app_audio::pulse {

bool write_all(int fd, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd, p, bytes);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write also fails, so the loop cannot spin without progress.
        if (n <= 0) {
            return false;
        }
        p += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace app_audio::pulse
