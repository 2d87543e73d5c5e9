#include <gcrypt.h>

#include <mutex>

#include "crypto.hpp"

namespace fw::updater {
namespace {

// libgcrypt must be initialised once before any thread uses it.
void initialise_gcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// Owns one S-expression.
class Sexp {
  public:
    Sexp() = default;
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    ~Sexp() { gcry_sexp_release(value_); }
    gcry_sexp_t* out() { return &value_; }
    gcry_sexp_t get() const { return value_; }

  private:
    gcry_sexp_t value_ = nullptr;
};

}  // namespace

bool ed25519_verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                    std::span<const std::uint8_t> message) {
    initialise_gcrypt();
    Sexp public_key;
    Sexp signed_value;
    Sexp data;
    if (gcry_sexp_build(public_key.out(), nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(key.size()), key.data()) != 0) {
        return false;
    }
    if (gcry_sexp_build(signed_value.out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(),
                        32, signature.data() + 32) != 0) {
        return false;
    }
    if (gcry_sexp_build(data.out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0) {
        return false;
    }
    return gcry_pk_verify(signed_value.get(), data.get(), public_key.get()) == 0;
}

Blake2b512 blake2b_512(std::span<const std::uint8_t> data) {
    initialise_gcrypt();
    Blake2b512 digest{};
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), data.data(), data.size());
    return digest;
}

}  // namespace fw::updater
