// UTS #46 ToASCII through ICU.
//
// The options are the URL Standard's: non-transitional, CheckBidi and CheckJoiners on, UseSTD3ASCIIRules off.
// ICU always runs the checks of VerifyDnsLength (empty labels, label and name length) and CheckHyphens
// (leading, trailing, third-and-fourth-place hyphens) and reports them as error bits beside the others; the
// URL Standard turns both off, so exactly those bits are ignored. They never stop ICU from converting a
// label.

#include <unicode/uidna.h>
#include <unicode/uvernum.h>

#include <climits>
#include <memory>

#include "../idna.hpp"

namespace fw::idna {
namespace {

struct UidnaClose {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using UidnaPtr = std::unique_ptr<UIDNA, UidnaClose>;

constexpr uint32_t kOptions = UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ;

// The errors that the URL Standard's settings turn off: VerifyDnsLength false, CheckHyphens false.
constexpr uint32_t kDnsLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
constexpr uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr uint32_t kIgnoredErrors = kDnsLengthErrors | kHyphenErrors;

// The UTS #46 instance: opened once, immutable afterwards and safe to use from any thread. Null when ICU
// cannot load its data.
const UIDNA* uts46() {
    static const UidnaPtr instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UidnaPtr idna(uidna_openUTS46(kOptions, &status));
        return U_SUCCESS(status) ? std::move(idna) : UidnaPtr();
    }();
    return instance.get();
}

}  // namespace

std::optional<std::string> to_ascii(std::string_view utf8_domain) {
    const UIDNA* idna = uts46();
    if (!idna || utf8_domain.size() > INT32_MAX / 4)
        return std::nullopt;
    const auto length = static_cast<int32_t>(utf8_domain.size());
    std::string output(utf8_domain.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t written = uidna_nameToASCII_UTF8(idna, utf8_domain.data(), length, output.data(),
                                                       static_cast<int32_t>(output.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            output.assign(static_cast<std::size_t>(written), '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0)
            return std::nullopt;
        output.resize(static_cast<std::size_t>(written));
        return output;
    }
    return std::nullopt;
}

std::string_view implementation_name() {
    // The major version names the Unicode data: ICU 72 carries Unicode 15.0.
    return "ICU " U_ICU_VERSION_SHORT;
}

}  // namespace fw::idna
