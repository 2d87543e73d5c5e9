/*
 * Unpacks the top-level files of an in-memory zip archive into a folder. read_directory finds the
 * end record by scanning back from the end, then walks the central directory into Entry values.
 * unpack_zip first rejects the whole archive if any name could leave the folder. It then takes
 * each top-level entry: it checks encryption and the running size cap, gets the bytes through
 * entry_bytes (stored or deflated, CRC-checked) and writes them. ZIP64, multi-disk archives and
 * other compression methods are refused. Reader does all byte access, but only has() checks
 * bounds, so callers check ranges before reading.
 */
#include "zip_archive.hpp"

#include <zlib.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/utf8.hpp"

namespace fw::updater {
namespace {

// These are the ZIP format's record signatures, compared with little-endian reads.
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
// These are the fixed sizes of an end record without its comment and of a ZIP64 locator.
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
// A 32-bit field with this value says that the real value is in a ZIP64 record.
constexpr std::uint32_t zip64_marker = 0xFFFFFFFF;

Error damaged(std::string_view what) {
    return Error{"the zip archive is damaged: " + std::string(what)};
}

Error zip64_unsupported() {
    return Error{"the zip archive uses ZIP64 extensions, which are not supported"};
}

// Little-endian reads with bounds checks.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool has(std::size_t offset, std::size_t size) const {
        // It is written as a subtraction so offset + size cannot overflow. Example with 10 bytes:
        // has(8, 2) is true, while has(8, 3) and has(11, 0) are false.
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    std::uint16_t u16(std::size_t offset) const {
        // There is no bounds check here: u16 needs 2 readable bytes at offset, and u32 needs 4.
        return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    std::uint32_t u32(std::size_t offset) const {
        return static_cast<std::uint32_t>(u16(offset)) | static_cast<std::uint32_t>(u16(offset + 2)) << 16;
    }
    std::span<const std::uint8_t> span(std::size_t offset, std::size_t size) const {
        return bytes_.subspan(offset, size);
    }
    std::size_t size() const { return bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
};

struct Entry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    // Sizes and offset keep the 32-bit central-directory values; an entry with the ZIP64 marker in
    // any of them is refused.
    std::uint32_t packed_size = 0;
    std::uint32_t size = 0;
    std::uint32_t local_offset = 0;
};

std::optional<std::size_t> find_end_record(const Reader& zip) {
    if (zip.size() < end_record_size) {
        return std::nullopt;
    }
    // The end record may be followed by a comment of up to 0xFFFF bytes, so it starts at most that
    // far before the last 22 bytes. A 100,000-byte archive tries positions 99,978 down to 34,443;
    // a 100-byte one tries 78 down to 0.
    const std::size_t lowest =
        zip.size() > end_record_size + 0xFFFF ? zip.size() - end_record_size - 0xFFFF : 0;
    // The scan runs backward, so the match closest to the end is taken.
    for (std::size_t at = zip.size() - end_record_size + 1; at-- > lowest;) {
        if (zip.u32(at) == end_signature) {
            return at;
        }
    }
    return std::nullopt;
}

// An entry name as it may be shown in a text: control characters (also ESC, which starts a terminal's escape
// sequences), DEL and the C1 controls as \u{..}, and bytes that are no UTF-8 as \x...
std::string shown(std::string_view name) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t start = pos;
        const Utf8CodePoint code_point = next_code_point(name, pos);
        if (!code_point.valid) {
            for (std::size_t i = start; i < pos; ++i) {
                const auto byte = static_cast<unsigned char>(name[i]);
                out += "\\x";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            }
        } else if (code_point.value < 0x20 || (code_point.value >= 0x7F && code_point.value <= 0x9F)) {
            out += "\\u{";
            if (code_point.value >= 0x10) {
                out += hex[code_point.value >> 4];
            }
            out += hex[code_point.value & 0xF];
            out += '}';
        } else {
            out.append(name.substr(start, pos - start));
        }
    }
    return out;
}

// "`name`", the name shown escaped.
std::string entry_text(const std::string& name) {
    return "`" + shown(name) + "`";
}

// A name that stays inside the folder: relative, no ".." or "." part, no drive letter or stream (":").
bool safe_name(std::string_view name) {
    // Example: "setup.exe" passes, while "/x", "C:x", "a:s", "a/../b" and "./a" fail. Empty parts,
    // as in "a//b" or a trailing "/", are allowed.
    if (name.empty() || name.front() == '/' || name.front() == '\\' ||
        name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    // The loop runs to <= size so that the part after the last separator, even an empty one, is
    // checked.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        const std::string_view part = name.substr(start, end - start);
        if (part == ".." || part == ".") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

Result<std::vector<Entry>> read_directory(const Reader& zip) {
    const std::optional<std::size_t> end = find_end_record(zip);
    if (!end) {
        return damaged("no end of central directory record");
    }
    // A ZIP64 locator directly before the end record marks a ZIP64 archive.
    if (*end >= zip64_locator_size && zip.u32(*end - zip64_locator_size) == zip64_locator_signature) {
        return zip64_unsupported();
    }
    const std::size_t disk = zip.u16(*end + 4);
    const std::size_t directory_disk = zip.u16(*end + 6);
    const std::size_t count_on_disk = zip.u16(*end + 8);
    // Without a ZIP64 record, 0xFFFF is the count itself: an archive of exactly 65,535 entries.
    const std::size_t count = zip.u16(*end + 10);
    const std::uint32_t directory_size = zip.u32(*end + 12);
    const std::uint32_t directory_start = zip.u32(*end + 16);
    if (directory_size == zip64_marker || directory_start == zip64_marker) {
        return zip64_unsupported();
    }
    // count_on_disk must equal count; any other value spreads the entries over disks.
    if (disk != 0 || directory_disk != 0 || count_on_disk != count) {
        return Error{"the zip archive spans several disks, which is not supported"};
    }
    // The sum is taken in size_t so two 32-bit values do not wrap. The directory must end at or
    // before the end record.
    const std::size_t directory_end = std::size_t{directory_start} + directory_size;
    if (directory_end > *end) {
        return damaged("the central directory lies outside the archive");
    }
    std::size_t at = directory_start;
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        // 46 bytes is the fixed part of a central record. directory_end lies inside the archive,
        // so the reads below stay in bounds.
        if (at + 46 > directory_end || zip.u32(at) != central_signature) {
            return damaged("the central directory holds fewer entries than its end record counts");
        }
        Entry entry;
        entry.flags = zip.u16(at + 8);
        entry.method = zip.u16(at + 10);
        entry.crc = zip.u32(at + 16);
        entry.packed_size = zip.u32(at + 20);
        entry.size = zip.u32(at + 24);
        const std::size_t name_length = zip.u16(at + 28);
        const std::size_t extra_length = zip.u16(at + 30);
        const std::size_t comment_length = zip.u16(at + 32);
        entry.local_offset = zip.u32(at + 42);
        // Example: a 10-byte name, 24 extra bytes and no comment make an 80-byte record, which
        // must fit before directory_end.
        const std::size_t record_size = 46 + name_length + extra_length + comment_length;
        if (record_size > directory_end - at) {
            return damaged("bad central directory entry");
        }
        const auto name = zip.span(at + 46, name_length);
        entry.name.assign(name.begin(), name.end());
        if (entry.packed_size == zip64_marker || entry.size == zip64_marker ||
            entry.local_offset == zip64_marker) {
            return zip64_unsupported();
        }
        entries.push_back(std::move(entry));
        at += record_size;
    }
    // After count records the position must be exactly at directory_end; bytes left over mean the
    // count is short.
    if (at != directory_end) {
        return damaged("the central directory holds more than the " + std::to_string(count) +
                       " entries that its end record counts");
    }
    return entries;
}

Result<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> packed, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    z_stream stream{};
    // Negative window bits select raw deflate with no zlib header or trailer, the form zip entries
    // use.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return Error{"the zip archive cannot be unpacked: zlib could not start"};
    }
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    // zlib refuses a null output buffer, which an empty vector may have: an empty entry gets a spare byte.
    Bytef spare = 0;
    stream.next_out = out.empty() ? &spare : out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // One call gets all the input and exactly size bytes of output. Data that would unpack to more
    // runs out of room and never reaches Z_STREAM_END; data that unpacks to fewer bytes fails the
    // total_out comparison.
    const int result = inflate(&stream, Z_FINISH);
    const bool complete = result == Z_STREAM_END && stream.total_out == size;
    // The stream is released before the result is judged, so both paths free it.
    inflateEnd(&stream);
    if (!complete) {
        return damaged("a deflated entry does not unpack to its recorded size");
    }
    return out;
}

Result<std::vector<std::uint8_t>> entry_bytes(const Reader& zip, const Entry& entry) {
    const std::size_t at = entry.local_offset;
    if (!zip.has(at, 30) || zip.u32(at) != local_signature) {
        return damaged("bad local header");
    }
    // The data starts after the local header's own name and extra lengths, read at offsets 26 and
    // 28, which may differ from the central record's.
    const std::size_t data = at + 30 + zip.u16(at + 26) + zip.u16(at + 28);
    if (!zip.has(data, entry.packed_size)) {
        return damaged("an entry's data lies outside the archive");
    }
    const auto packed = zip.span(data, entry.packed_size);
    std::vector<std::uint8_t> bytes;
    // Method 0 is stored and method 8 is deflate.
    if (entry.method == 0) {
        if (entry.packed_size != entry.size) {
            return damaged("a stored entry's sizes differ");
        }
        bytes.assign(packed.begin(), packed.end());
    } else if (entry.method == 8) {
        Result<std::vector<std::uint8_t>> inflated = inflate_raw(packed, entry.size);
        if (!inflated) {
            return inflated.error();
        }
        bytes = std::move(*inflated);
    } else {
        return Error{"the zip entry " + entry_text(entry.name) + " uses an unsupported compression method"};
    }
    // The CRC of the unpacked bytes must match the one in the central directory.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size()));
    if (crc != entry.crc) {
        return damaged("checksum mismatch in " + entry_text(entry.name));
    }
    return bytes;
}

}  // namespace

Status unpack_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                  std::size_t max_size) {
    const Reader zip(archive);
    Result<std::vector<Entry>> entries = read_directory(zip);
    if (!entries) {
        return entries.error();
    }
    std::size_t total = 0;
    for (const Entry& entry : *entries) {
        // Every name is checked before any file is written, so one bad name means no file is
        // written.
        if (!safe_name(entry.name)) {
            return Error{"the zip entry " + entry_text(entry.name) + " would be written outside its folder"};
        }
    }
    for (const Entry& entry : *entries) {
        if (entry.name.find_first_of("/\\") != std::string::npos) {
            continue;  // in a sub-folder (or a folder itself)
        }
        // Bit 0 of the general-purpose flags marks encryption.
        if ((entry.flags & 1) != 0) {
            return Error{"the zip entry " + entry_text(entry.name) + " is encrypted"};
        }
        // The recorded sizes are summed before each entry is unpacked, and inflate_raw yields
        // exactly the recorded size. Example: with a cap of 100 and entries of 60 and 50 bytes,
        // the second entry fails before it is read.
        total += entry.size;
        if (total > max_size) {
            return Error{"the zip archive unpacks to more than " + std::to_string(max_size) + " bytes"};
        }
        Result<std::vector<std::uint8_t>> bytes = entry_bytes(zip, entry);
        if (!bytes) {
            return bytes.error();
        }
        std::filesystem::path target;
        try {
            // The name is read as UTF-8 through u8string; a conversion that throws is caught and
            // reported.
            target = folder / std::filesystem::path(std::u8string(entry.name.begin(), entry.name.end()));
        } catch (const std::exception&) {
            return Error{"the zip entry " + entry_text(entry.name) + " has a name that is not UTF-8"};
        }
        // errno is cleared so that a value left from earlier is not reported as the cause.
        errno = 0;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        out.close();
        if (!out) {
            const int reason = errno;
            std::string text = "could not write " + entry_text(entry.name) + " into " + folder.string();
            if (reason != 0) {
                text += ": " + std::generic_category().message(reason);
            }
            return Error{text};
        }
    }
    return ok();
}

}  // namespace fw::updater
