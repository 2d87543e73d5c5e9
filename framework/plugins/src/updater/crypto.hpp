#pragma once

// The two primitives of minisign signatures, from the system's crypto library (libgcrypt on both platforms).

#include <array>
#include <cstdint>
#include <span>

namespace fw::updater {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;
using Blake2b512 = std::array<std::uint8_t, 64>;

// True when signature is a valid Ed25519 (RFC 8032, pure) signature of message under key.
bool ed25519_verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                    std::span<const std::uint8_t> message);

Blake2b512 blake2b_512(std::span<const std::uint8_t> data);

}  // namespace fw::updater
