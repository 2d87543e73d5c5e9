#pragma once

// Unix-shell-style glob patterns, as used for window and web-view labels:
//   *        any run of characters, the empty run included
//   ?        exactly one character
//   [abc]    one character of the class; ranges such as [a-z]; [!...] or [^...] negates; a "]" right after
//   the
//            opening bracket (or after the negation mark) is a member
//   \c       the character c itself (also inside a class)
// Characters are UTF-8 code points. Matching is case-sensitive and covers the whole text: "main" matches only
// "main".

#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace fw {

class GlobPattern {
  public:
    // Fails on an unclosed class ("[]" and "[!]" are unclosed: their "]" is a member), a reversed range,
    // a trailing backslash or text that is not UTF-8.
    static Result<GlobPattern> compile(std::string_view pattern);

    bool matches(std::string_view text) const;
    const std::string& source() const { return source_; }

    struct ClassRange {
        char32_t first;
        char32_t last;
    };
    struct Token {
        enum class Kind { Literal, AnyOne, AnyRun, Class };
        Kind kind = Kind::Literal;
        char32_t literal = 0;
        bool negated = false;
        std::vector<ClassRange> ranges;
    };

  private:
    std::string source_;
    std::vector<Token> tokens_;
};

}  // namespace fw
