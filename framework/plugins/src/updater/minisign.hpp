#pragma once

// minisign public-key and signature files, and the signature check of an update package.
//
// Public-key file:  "untrusted comment: ..." line, then Base64 of "Ed" + key id (8) + Ed25519 key (32).
// Signature file:   "untrusted comment: ..." line, Base64 of algorithm + key id (8) + signature (64), where
//                   the algorithm is "Ed" (signature of the data) or "ED" (signature of its BLAKE2b-512
//                   hash), "trusted comment: ..." line, Base64 of the global signature (64) over signature +
//                   comment.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto.hpp"
#include "framework/unit.hpp"

namespace fw::updater {

using KeyId = std::array<std::uint8_t, 8>;

// The longest trusted comment that is read; a longer one makes the signature file unreadable ("Invalid
// encoding in minisign data"). minisign writes comments of a line or two.
constexpr std::size_t max_trusted_comment_size = 8192;

struct MinisignPublicKey {
    KeyId key_id{};
    Ed25519PublicKey key{};
};

struct MinisignSignature {
    bool prehashed = false;
    KeyId key_id{};
    Ed25519Signature signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    Ed25519Signature global_signature{};
};

Result<MinisignPublicKey> read_minisign_public_key(std::string_view file_text);
Result<MinisignSignature> read_minisign_signature(std::string_view file_text);

// Verifies the signature of data and the global signature of the trusted comment.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data);

// Refuses, with a text that names the fault, a configured key that reads as a minisign public key but whose
// Ed25519 point is unusable (the identity, another point of small order, no curve point). A key that does not
// read at all is left to the signature check, which gives the minisign texts.
[[nodiscard]] Status check_configured_key(std::string_view pubkey_base64);

// The signature check of a package: decodes the configured key and the manifest's signature (each Base64 of
// the file's text), verifies the data with them and binds the signed "version:" field of the trusted comment,
// if any, to the announced version.
Status check_update_signature(std::span<const std::uint8_t> data, std::string_view pubkey_base64,
                              std::string_view signature_base64, std::string_view announced_version);

}  // namespace fw::updater
