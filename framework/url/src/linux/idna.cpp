// UTS #46 ToASCII through ICU.
//
// The options are the URL Standard's: non-transitional, CheckBidi and CheckJoiners on, UseSTD3ASCIIRules off.
// ICU always runs the checks of VerifyDnsLength (empty labels, label and name length) and CheckHyphens
// (leading, trailing, third-and-fourth-place hyphens) and reports them as error bits beside the others; the
// URL Standard turns both off, so exactly those bits are ignored. They never stop ICU from converting a
// label.
//
// ICU converts a whole name in one string, replacing each label by its Punycode form in place, which costs
// time quadratic in the number of labels. The name is therefore mapped once (UTS #46 mapping and NFC, which
// ICU's "uts46" normalizer does in one pass), split at its full stops, and handed to ICU in pieces of a few
// labels. Mapping is idempotent and stops at full stops, so each piece converts as it would inside the whole
// name, with one exception: the bidi rule, which applies to every label once any label of the name is a
// right-to-left label. A piece is therefore checked again with a right-to-left label of its own beside it
// when another piece has one, and with a label that breaks the bidi rule beside it to find out whether it has
// one itself.

#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../idna.hpp"
#include "framework/handle.hpp"

namespace fw::idna {
namespace {

using UidnaPtr = Handle<UIDNA*, &uidna_close>;

constexpr uint32_t kOptions = UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ;

// The errors that the URL Standard's settings turn off: VerifyDnsLength false, CheckHyphens false.
constexpr uint32_t kDnsLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
constexpr uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr uint32_t kIgnoredErrors = kDnsLengthErrors | kHyphenErrors;

// A piece handed to ICU holds whole labels up to about this many UTF-16 units (a longer label goes alone).
constexpr std::size_t kPieceUnits = 256;

// A label that is right-to-left and keeps the bidi rule (U+05D0 HEBREW LETTER ALEF), and one that is
// left-to-right and breaks it (it starts with a digit).
constexpr std::u16string_view kRightToLeftLabel = u".\u05D0";
constexpr std::u16string_view kBidiBreakingLabel = u".1a";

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

// ICU's UTS #46 mapping with NFC (owned by ICU, thread-safe); null when its data is missing.
const UNormalizer2* uts46_mapping() {
    static const UNormalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* mapping = unorm2_getInstance(nullptr, "uts46", UNORM2_COMPOSE, &status);
        return U_SUCCESS(status) ? mapping : nullptr;
    }();
    return instance;
}

// The name as UTF-16, mapped; ill-formed UTF-8 becomes U+FFFD, which UTS #46 disallows.
std::optional<std::u16string> mapped_utf16(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return std::nullopt;
    }
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(text.data(), length, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                         nullptr, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    std::u16string mapped(text.size() + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const int32_t written = unorm2_normalize(uts46_mapping(), text.data(), length, mapped.data(),
                                                 static_cast<int32_t>(mapped.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            mapped.assign(static_cast<std::size_t>(written), u'\0');
            continue;
        }
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        mapped.resize(static_cast<std::size_t>(written));
        return mapped;
    }
    return std::nullopt;
}

struct Converted {
    std::u16string ascii;
    uint32_t errors = 0;  // without the ignored ones
    bool failed = false;  // ICU itself failed
};

Converted convert(std::u16string_view name) {
    const UIDNA* idna = uts46();
    Converted result;
    result.ascii.assign(name.size() * 2 + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t written =
            uidna_nameToASCII(idna, name.data(), static_cast<int32_t>(name.size()), result.ascii.data(),
                              static_cast<int32_t>(result.ascii.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.ascii.assign(static_cast<std::size_t>(written), u'\0');
            continue;
        }
        result.failed = U_FAILURE(status);
        result.errors = info.errors & ~kIgnoredErrors;
        result.ascii.resize(result.failed ? 0 : static_cast<std::size_t>(written));
        return result;
    }
    result.failed = true;
    return result;
}

bool fails(const Converted& converted) {
    return converted.failed || converted.errors != 0;
}

// Whether the piece, once converted without errors, could hold a right-to-left label: no character below
// U+0590 is right-to-left (R, AL or AN), and a Punycode label may decode to one.
bool may_hold_right_to_left(std::u16string_view piece) {
    for (const char16_t unit : piece) {
        if (unit >= 0x0590) {
            return true;
        }
    }
    return piece.starts_with(u"xn--") || piece.find(u".xn--") != std::u16string_view::npos;
}

// Whether the piece, which converts without errors, has a right-to-left label: beside a label that breaks
// the bidi rule it fails the rule exactly then.
bool has_right_to_left_label(std::u16string piece) {
    piece += kBidiBreakingLabel;
    return (convert(piece).errors & UIDNA_ERROR_BIDI) != 0;
}

// Whether every label of the piece keeps the bidi rule, as every label of a name with a right-to-left label
// must: beside such a label of its own it then converts without errors.
bool keeps_bidi_rule(std::u16string piece) {
    piece += kRightToLeftLabel;
    return !fails(convert(piece));
}

}  // namespace

std::optional<std::string> to_ascii(std::string_view utf8_domain) {
    if (!uts46() || !uts46_mapping() || utf8_domain.size() > INT32_MAX / 4)
        return std::nullopt;
    const std::optional<std::u16string> mapped = mapped_utf16(utf8_domain);
    if (!mapped)
        return std::nullopt;

    // Pieces of whole labels, cut at full stops; the full stops between pieces are not in them.
    std::vector<std::u16string_view> pieces;
    const std::u16string_view name(*mapped);
    for (std::size_t start = 0;;) {
        std::size_t end = name.find(u'.', start);
        while (end != std::u16string_view::npos && end - start < kPieceUnits) {
            const std::size_t next = name.find(u'.', end + 1);
            if (next == std::u16string_view::npos || next - start > kPieceUnits)
                break;
            end = next;
        }
        if (end == std::u16string_view::npos) {
            pieces.push_back(name.substr(start));
            break;
        }
        pieces.push_back(name.substr(start, end - start));
        start = end + 1;
    }

    std::u16string ascii;
    std::vector<bool> right_to_left(pieces.size(), false);
    bool bidi_name = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Converted converted = convert(pieces[i]);
        if (fails(converted))
            return std::nullopt;
        if (i > 0)
            ascii += u'.';
        ascii += converted.ascii;
        if (may_hold_right_to_left(pieces[i])) {
            right_to_left[i] = has_right_to_left_label(std::u16string(pieces[i]));
            bidi_name = bidi_name || right_to_left[i];
        }
    }
    // A piece with a right-to-left label converted without errors: all its labels keep the bidi rule.
    if (bidi_name) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (!right_to_left[i] && !keeps_bidi_rule(std::u16string(pieces[i])))
                return std::nullopt;
        }
    }

    std::string output;
    output.reserve(ascii.size());
    for (const char16_t unit : ascii) {
        if (unit >= 0x80)
            return std::nullopt;
        output.push_back(static_cast<char>(unit));
    }
    return output;
}

std::string_view implementation_name() {
    // The major version names the Unicode data: ICU 72 carries Unicode 15.0.
    return "ICU " U_ICU_VERSION_SHORT;
}

}  // namespace fw::idna
