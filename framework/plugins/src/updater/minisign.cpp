/*
 * Reads minisign public-key and signature files, verifies a package with them and binds the signed
 * version to the announced one. check_update_signature runs the whole path: each Base64 argument
 * is decoded into file text and parsed into a key or a signature. verify_minisign then checks the
 * data signature and the global signature over signature plus trusted comment. Only after both
 * hold is the trusted comment's "version:" field compared with the announced version.
 * check_configured_key uses the same decoding and parsing but returns ok for a key that does not
 * read, leaving that key's errors to the signature check.
 */
#include "minisign.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "framework/base64.hpp"
#include "framework/semver.hpp"
#include "framework/utf8.hpp"
#include "release_manifest.hpp"

namespace fw::updater {
namespace {

// The one text for every structural fault, whether a line is missing, a prefix is wrong, Base64
// fails, a length is off or the comment is too long.
constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";
constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

Error error(std::string_view text) {
    return Error{std::string(text)};
}

// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // The loop stops once the rest is empty, so a final "\n" adds no empty line: "a\n\nb" gives
    // "a", "", "b", and "a\n" gives just "a".
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only one trailing "\r" is dropped, so "\r\n" line ends read the same as "\n".
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A Base64 line of exactly `size` decoded bytes.
std::optional<std::vector<std::uint8_t>> decode_exact(std::string_view line, std::size_t size) {
    Result<std::vector<std::uint8_t>> bytes = base64_decode(line);
    // A wrong decoded length is refused like bad Base64, which lets the fixed offsets read by take
    // stay inside the vector.
    if (!bytes || bytes->size() != size) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

template <std::size_t N>
std::array<std::uint8_t, N> take(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::array<std::uint8_t, N> out{};
    // Callers keep offset + N within the size passed to decode_exact, e.g. a 42-byte key read as 8
    // bytes at 2 and 32 bytes at 10.
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
    return out;
}

// Base64 text of a minisign file, decoded into the file's text.
Result<std::string> decode_file_text(std::string_view base64_text) {
    Result<std::vector<std::uint8_t>> bytes = base64_decode(base64_text);
    if (!bytes) {
        return bytes.error();
    }
    std::string text(bytes->begin(), bytes->end());
    // Bytes that are not UTF-8 are refused with a text quoting the Base64 input; a Base64 failure
    // keeps base64_decode's own error.
    if (!is_valid_utf8(text)) {
        return Error{"`" + std::string(base64_text) + "` is not a valid Base64 signature file"};
    }
    return text;
}

// When both sides parse, they are compared as versions, so "v1.2.0" matches "1.2.0" because
// read_release_version drops leading "v"s. If either fails to parse, only identical text passes.
bool same_version(std::string_view signed_text, std::string_view announced) {
    const Result<Version> a = read_release_version(signed_text);
    const Result<Version> b = read_release_version(announced);
    if (a && b) {
        return *a == *b;
    }
    return signed_text == announced;
}

// The rest of the first tab-separated field of the trusted comment that starts with "version:".
std::optional<std::string_view> signed_version(std::string_view comment) {
    constexpr std::string_view key = "version:";
    // Fields are split on tabs, so "timestamp:1\tversion:2.0" yields "2.0"; "version:" counts only
    // at the start of a field, and a comment with no such field gives nullopt.
    for (;;) {
        const std::size_t tab = comment.find('\t');
        const std::string_view field = comment.substr(0, tab);
        if (field.starts_with(key)) {
            return field.substr(key.size());
        }
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        comment.remove_prefix(tab + 1);
    }
}

}  // namespace

Result<MinisignPublicKey> read_minisign_public_key(std::string_view file_text) {
    const std::vector<std::string_view> lines = lines_of(file_text);
    // Lines after the second are ignored; the second must decode to exactly 42 bytes.
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) {
        return error(invalid_encoding);
    }
    const std::optional<std::vector<std::uint8_t>> bytes = decode_exact(lines[1], 2 + 8 + 32);
    if (!bytes) {
        return error(invalid_encoding);
    }
    // Only "Ed" is accepted for a key, whereas a signature may also carry "ED".
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return error("Unexpected signature algorithm");
    }
    return MinisignPublicKey{take<8>(*bytes, 2), take<32>(*bytes, 10)};
}

Result<MinisignSignature> read_minisign_signature(std::string_view file_text) {
    const std::vector<std::string_view> lines = lines_of(file_text);
    // Lines after the fourth are ignored, and the third line must carry the prefix together with
    // its trailing space.
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return error(invalid_encoding);
    }
    const std::optional<std::vector<std::uint8_t>> bytes = decode_exact(lines[1], 2 + 8 + 64);
    const std::optional<std::vector<std::uint8_t>> global = decode_exact(lines[3], 64);
    if (!bytes || !global) {
        return error(invalid_encoding);
    }
    const std::string_view trusted_comment = lines[2].substr(trusted_prefix.size());
    // The limit applies to the comment without its prefix.
    if (trusted_comment.size() > max_trusted_comment_size) {
        return error(invalid_encoding);
    }
    MinisignSignature signature;
    // The two algorithm bytes decide whether the data itself or its BLAKE2b-512 hash was signed.
    const std::uint8_t a = (*bytes)[0];
    const std::uint8_t b = (*bytes)[1];
    if (a == 'E' && b == 'd') {
        signature.prehashed = false;
    } else if (a == 'E' && b == 'D') {
        signature.prehashed = true;
    } else {
        return error("This signature algorithm is not supported by this implementation");
    }
    signature.key_id = take<8>(*bytes, 2);
    signature.signature = take<64>(*bytes, 10);
    signature.trusted_comment = std::string(trusted_comment);
    signature.global_signature = take<64>(*global, 0);
    return signature;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data) {
    // A key-id mismatch is refused before any Ed25519 work is done.
    if (key.key_id != signature.key_id) {
        return error("The signature was created with a different key than the one provided");
    }
    // digest is declared outside the branch because signed_data may point into it during
    // verification.
    Blake2b512 digest{};
    std::span<const std::uint8_t> signed_data = data;
    if (signature.prehashed) {
        digest = blake2b_512(data);
        signed_data = digest;
    }
    // ed25519_verify takes the message as parts; the global signature covers the 64 signature
    // bytes followed directly by the comment bytes, with no separator.
    const std::span<const std::uint8_t> data_parts[] = {signed_data};
    const std::span<const std::uint8_t> comment(
        reinterpret_cast<const std::uint8_t*>(signature.trusted_comment.data()),
        signature.trusted_comment.size());
    const std::span<const std::uint8_t> global_parts[] = {signature.signature, comment};
    // Both signatures must hold, so a valid data signature paired with an altered trusted comment
    // still fails.
    if (!ed25519_verify(key.key, signature.signature, data_parts) ||
        !ed25519_verify(key.key, signature.global_signature, global_parts)) {
        return error("The signature verification failed");
    }
    return ok();
}

Status check_configured_key(std::string_view pubkey_base64) {
    Result<std::string> key_text = decode_file_text(pubkey_base64);
    if (!key_text) {
        // Returning ok leaves an unreadable key to check_update_signature, whose errors name the
        // decoding or parsing fault.
        return ok();
    }
    Result<MinisignPublicKey> key = read_minisign_public_key(*key_text);
    if (!key) {
        return ok();
    }
    if (Status usable = check_ed25519_public_key(key->key); !usable) {
        return Error{"the configured `pubkey` holds no usable Ed25519 public key: " + usable.error().message};
    }
    return ok();
}

Status check_update_signature(std::span<const std::uint8_t> data, std::string_view pubkey_base64,
                              std::string_view signature_base64, std::string_view announced_version) {
    // Each stage returns its first error unchanged, so the caller learns whether key decoding, key
    // parsing, signature decoding, signature parsing or verification failed.
    Result<std::string> key_text = decode_file_text(pubkey_base64);
    if (!key_text) {
        return key_text.error();
    }
    Result<MinisignPublicKey> key = read_minisign_public_key(*key_text);
    if (!key) {
        return key.error();
    }
    Result<std::string> signature_text = decode_file_text(signature_base64);
    if (!signature_text) {
        return signature_text.error();
    }
    Result<MinisignSignature> signature = read_minisign_signature(*signature_text);
    if (!signature) {
        return signature.error();
    }
    if (Status verified = verify_minisign(*key, *signature, data); !verified) {
        return verified;
    }
    // The version binding runs only after verification, so the comment read here has been checked.
    // A comment without a "version:" field skips the binding.
    const std::optional<std::string_view> signed_text = signed_version(signature->trusted_comment);
    if (signed_text && !same_version(*signed_text, announced_version)) {
        return Error{"The update was signed for version " + std::string(*signed_text) +
                     " but the update endpoint announced version " + std::string(announced_version) +
                     ". The endpoint response may have been tampered with to force installing a different "
                     "release."};
    }
    return ok();
}

}  // namespace fw::updater
