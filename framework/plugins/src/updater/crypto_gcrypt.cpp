#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "crypto.hpp"
#include "framework/handle.hpp"

namespace fw::updater {
namespace {

// Owners of the library's objects, each released by its own function.
using Mpi = Handle<gcry_mpi_t, &gcry_mpi_release>;
using Point = Handle<gcry_mpi_point_t, &gcry_mpi_point_release>;
using Context = Handle<gcry_ctx_t, &gcry_ctx_release>;
using Digest = Handle<gcry_md_hd_t, &gcry_md_close>;

constexpr std::size_t field_bytes = 32;

Mpi new_mpi() {
    return Mpi(gcry_mpi_new(0));
}

Point new_point() {
    return Point(gcry_mpi_point_new(0));
}

// An unsigned number from its little-endian bytes (the encoding of Ed25519 scalars and coordinates).
Mpi from_little_endian(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> big_endian(bytes.rbegin(), bytes.rend());
    Mpi value;
    if (gcry_mpi_scan(value.put(), GCRYMPI_FMT_USG, big_endian.data(), big_endian.size(), nullptr) != 0) {
        return Mpi();
    }
    return value;
}

// The curve Ed25519 with the values that a check needs.
struct Curve {
    Context context;
    Mpi p;  // the field's prime
    Mpi d;  // the curve's constant (the library's "b")
    Mpi n;  // the order of the base point
    Point g;

    static std::optional<Curve> make() {
        gcry_ctx_t context = nullptr;
        if (gcry_mpi_ec_new(&context, nullptr, "Ed25519") != 0) {
            return std::nullopt;
        }
        Curve curve{Context(context), Mpi(), Mpi(), Mpi(), Point()};
        curve.p.reset(gcry_mpi_ec_get_mpi("p", context, 1));
        curve.d.reset(gcry_mpi_ec_get_mpi("b", context, 1));
        curve.n.reset(gcry_mpi_ec_get_mpi("n", context, 1));
        curve.g.reset(gcry_mpi_ec_get_point("g", context, 1));
        if (!curve.p || !curve.d || !curve.n || !curve.g) {
            return std::nullopt;
        }
        return curve;
    }

    // The point of a 32-byte encoding (RFC 8032, 5.1.3), refused unless both coordinates are reduced and it
    // lies on the curve: the library's decoder takes a square root without checking that one exists.
    Result<Point> decode(const Ed25519PublicKey& encoding) const {
        std::array<std::uint8_t, field_bytes> y_bytes = encoding;
        y_bytes.back() &= 0x7F;
        const Mpi y = from_little_endian(y_bytes);
        if (!y || gcry_mpi_cmp(y.get(), p.get()) >= 0) {
            return Error{"its y coordinate is not reduced"};
        }
        // y = 0 belongs to the two points of order 4, which the library's decoder gets wrong (it works with
        // y^2 - 1 = -1 unreduced).
        if (gcry_mpi_cmp_ui(y.get(), 0) == 0) {
            return Error{"it is a point of small order"};
        }
        const Mpi encoded(gcry_mpi_set_opaque_copy(nullptr, encoding.data(), 8 * field_bytes));
        Point point = new_point();
        if (!encoded || gcry_mpi_ec_decode_point(point.get(), encoded.get(), context.get()) != 0) {
            return Error{"it is not the encoding of a curve point"};
        }
        const Mpi x = new_mpi();
        gcry_mpi_point_get(x.get(), nullptr, nullptr, point.get());
        // x = 0 has no negative: its sign bit must be clear (the library then gives x = p).
        if (gcry_mpi_cmp(x.get(), p.get()) >= 0) {
            return Error{"its x coordinate is not reduced"};
        }
        if (!on_curve(x.get(), y.get())) {
            return Error{"it is not a point on the curve"};
        }
        return point;
    }

    // -x^2 + y^2 = 1 + d x^2 y^2 (mod p), with the library's general field arithmetic: its curve check needs
    // coordinates of the curve's full width, which a decoded point need not have.
    bool on_curve(gcry_mpi_t x, gcry_mpi_t y) const {
        const Mpi xx = new_mpi();
        const Mpi yy = new_mpi();
        const Mpi left = new_mpi();
        const Mpi right = new_mpi();
        const Mpi one(gcry_mpi_set_ui(nullptr, 1));
        gcry_mpi_mulm(xx.get(), x, x, p.get());
        gcry_mpi_mulm(yy.get(), y, y, p.get());
        gcry_mpi_subm(left.get(), yy.get(), xx.get(), p.get());
        gcry_mpi_mulm(right.get(), xx.get(), yy.get(), p.get());
        gcry_mpi_mulm(right.get(), right.get(), d.get(), p.get());
        gcry_mpi_addm(right.get(), right.get(), one.get(), p.get());
        return gcry_mpi_cmp(left.get(), right.get()) == 0;
    }

    // Whether [8]P is the identity, the only point whose x is 0 in the image of multiplication by 8.
    bool has_small_order(gcry_mpi_point_t point) const {
        const Mpi eight(gcry_mpi_set_ui(nullptr, 8));
        const Point multiple = new_point();
        gcry_mpi_ec_mul(multiple.get(), eight.get(), point, context.get());
        const Mpi x = new_mpi();
        const Mpi y = new_mpi();
        return gcry_mpi_ec_get_affine(x.get(), y.get(), multiple.get(), context.get()) != 0 ||
               gcry_mpi_cmp_ui(x.get(), 0) == 0;
    }

    // The 32-byte encoding of a point: y in little-endian order, the top bit the parity of x.
    std::optional<std::array<std::uint8_t, field_bytes>> encode(gcry_mpi_point_t point) const {
        const Mpi x = new_mpi();
        const Mpi y = new_mpi();
        if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, context.get()) != 0) {
            return std::nullopt;
        }
        std::array<std::uint8_t, field_bytes> big_endian{};
        std::size_t written = 0;
        if (gcry_mpi_print(GCRYMPI_FMT_USG, big_endian.data(), big_endian.size(), &written, y.get()) != 0) {
            return std::nullopt;
        }
        std::array<std::uint8_t, field_bytes> encoding{};
        // The printed bytes fill the front; they are the low end of the number.
        std::reverse_copy(big_endian.begin(), big_endian.begin() + static_cast<std::ptrdiff_t>(written),
                          encoding.begin());
        if (gcry_mpi_test_bit(x.get(), 0) != 0) {
            encoding.back() |= 0x80;
        }
        return encoding;
    }
};

// libgcrypt must be initialised once before any thread uses it. Its point decoder keeps constants that it
// makes at its first use without a lock: one decoding here makes them before any check can run.
void initialise_gcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        Ed25519PublicKey base_point{};
        base_point.fill(0x66);
        base_point[0] = 0x58;
        if (std::optional<Curve> curve = Curve::make()) {
            (void)curve->decode(base_point);
        }
    });
}

// The key as a point that passed every check.
Result<Point> usable_key(const Curve& curve, const Ed25519PublicKey& key) {
    Result<Point> point = curve.decode(key);
    if (!point) {
        return point;
    }
    if (curve.has_small_order(point->get())) {
        return Error{"it is a point of small order"};
    }
    return point;
}

}  // namespace

Status check_ed25519_public_key(const Ed25519PublicKey& key) {
    initialise_gcrypt();
    const std::optional<Curve> curve = Curve::make();
    if (!curve) {
        return Error{"the curve Ed25519 is not available"};
    }
    Result<Point> point = usable_key(*curve, key);
    if (!point) {
        return point.error();
    }
    return ok();
}

bool ed25519_verify(const Ed25519PublicKey& key, const Ed25519Signature& signature, MessageParts message) {
    initialise_gcrypt();
    const std::optional<Curve> curve = Curve::make();
    if (!curve) {
        return false;
    }
    Result<Point> a = usable_key(*curve, key);
    if (!a) {
        return false;
    }
    const std::span<const std::uint8_t> r(signature.data(), field_bytes);
    const Mpi s = from_little_endian(std::span(signature).subspan(field_bytes));
    if (!s || gcry_mpi_cmp(s.get(), curve->n.get()) >= 0) {
        return false;
    }

    // k = SHA-512(R || A || M) mod n
    gcry_md_hd_t opened = nullptr;
    if (gcry_md_open(&opened, GCRY_MD_SHA512, 0) != 0) {
        return false;
    }
    const Digest digest(opened);
    gcry_md_write(opened, r.data(), r.size());
    gcry_md_write(opened, key.data(), key.size());
    for (const std::span<const std::uint8_t> part : message) {
        gcry_md_write(opened, part.data(), part.size());
    }
    const unsigned char* hash = gcry_md_read(opened, GCRY_MD_SHA512);
    if (hash == nullptr) {
        return false;
    }
    const Mpi k = from_little_endian(std::span(hash, 64));
    if (!k) {
        return false;
    }
    gcry_mpi_mod(k.get(), k.get(), curve->n.get());

    // R must be the encoding of [S]B - [k]A.
    const Point sb = new_point();
    const Point ka = new_point();
    const Point difference = new_point();
    gcry_mpi_ec_mul(sb.get(), s.get(), curve->g.get(), curve->context.get());
    gcry_mpi_ec_mul(ka.get(), k.get(), a->get(), curve->context.get());
    gcry_mpi_ec_sub(difference.get(), sb.get(), ka.get(), curve->context.get());
    const std::optional<std::array<std::uint8_t, field_bytes>> encoded = curve->encode(difference.get());
    return encoded && std::equal(encoded->begin(), encoded->end(), r.begin());
}

Blake2b512 blake2b_512(std::span<const std::uint8_t> data) {
    initialise_gcrypt();
    Blake2b512 digest{};
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), data.data(), data.size());
    return digest;
}

}  // namespace fw::updater
