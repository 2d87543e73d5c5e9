// A downloaded update package on any bytes: the zip reader unpacks into a folder of its own and must write
// nothing but files directly inside that folder.

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "fuzz_check.hpp"
#include "zip_archive.hpp"

namespace {

namespace fs = std::filesystem;

// base/inside is the folder the archive unpacks into; base holds nothing else. Removed at exit.
struct Folders {
    fs::path base = fs::temp_directory_path() / ("zip-archive-fuzz-" + std::to_string(::getpid()));
    fs::path inside = base / "inside";

    Folders() {
        fs::remove_all(base);
        fs::create_directories(inside);
    }
    ~Folders() {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folders folders;
    (void)fw::updater::unpack_zip(std::span<const std::uint8_t>(data, size), folders.inside, 1024 * 1024);

    std::size_t in_base = 0;
    for (const auto& entry : fs::directory_iterator(folders.base)) {
        FUZZ_CHECK(entry.path() == folders.inside);
        ++in_base;
    }
    FUZZ_CHECK(in_base == 1);
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folders.inside)) {
        FUZZ_CHECK(entry.is_regular_file() && !entry.is_symlink());
        total += entry.file_size();
        fs::remove(entry.path());
    }
    FUZZ_CHECK(total <= 1024 * 1024);
    return 0;
}
