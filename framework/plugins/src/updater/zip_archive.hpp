#pragma once

// Unpacking an update package that is a zip archive.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "framework/unit.hpp"

namespace fw::updater {

// Writes the archive's top-level files (stored or deflated) into folder, which must exist. Entries in
// sub-folders are skipped. An entry whose name could reach outside the folder ("..", an absolute path, a
// drive letter), an encrypted or otherwise unsupported entry, a damaged archive, or more than max_size
// unpacked bytes fail the whole unpacking.
Status unpack_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                  std::size_t max_size);

}  // namespace fw::updater
