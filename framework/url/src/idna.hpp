#pragma once

// The platform seam for UTS #46 ToASCII with the URL Standard's settings (non-transitional, CheckHyphens
// false, CheckBidi and CheckJoiners true, UseSTD3ASCIIRules false, VerifyDnsLength false). Linux uses
// ICU, Windows IdnToAscii.

#include <optional>
#include <string>
#include <string_view>

namespace fw::idna {

// Maps and converts a whole domain (UTF-8) to its ASCII form; nullopt when the platform reports an error.
std::optional<std::string> to_ascii(std::string_view utf8_domain);

// Names the implementation behind to_ascii ("ICU 72", "IdnToAscii"), for reports of known differences.
std::string_view implementation_name();

}  // namespace fw::idna
