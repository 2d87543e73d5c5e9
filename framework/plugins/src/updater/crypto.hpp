#pragma once

// The primitives of minisign signatures, from the system's crypto library (libgcrypt on both platforms).
//
// Ed25519 is verified from the library's SHA-512 and its elliptic-curve operations rather than through its
// public-key S-expressions, whose values are limited to 64 KiB: a message of any size is hashed as it stands,
// in its parts, without a copy.

#include <array>
#include <cstdint>
#include <span>

#include "framework/unit.hpp"

namespace fw::updater {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;
using Blake2b512 = std::array<std::uint8_t, 64>;

// The parts of a message, hashed one after the other as if they were one.
using MessageParts = std::span<const std::span<const std::uint8_t>>;

// Refuses a key that is no usable Ed25519 point: not canonically encoded, not on the curve, or of small order
// (the identity among them). The error names the fault.
[[nodiscard]] Status check_ed25519_public_key(const Ed25519PublicKey& key);

// True when signature is a valid Ed25519 (RFC 8032, pure) signature of the message under key. False for a key
// that check_ed25519_public_key refuses and for an S that is not reduced; never ends the process.
[[nodiscard]] bool ed25519_verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                                  MessageParts message);

[[nodiscard]] Blake2b512 blake2b_512(std::span<const std::uint8_t> data);

}  // namespace fw::updater
