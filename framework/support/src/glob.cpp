/*
 * Compiles a shell-style glob once into a list of tokens: literals, "?" for any one character, "*"
 * for any run, and bracket classes of inclusive ranges. It then matches whole texts against that
 * list one code point at a time. compile decodes the pattern as strict UTF-8 and folds repeated
 * stars. matches decodes the text leniently and walks the tokens greedily, keeping one backtrack
 * point. A text must be consumed completely to match.
 */
#include "framework/glob.hpp"

#include <cstdint>

#include "framework/utf8.hpp"

namespace fw {
namespace {

// A text to match: malformed bytes become values outside Unicode, so that they match only "?", "*" and
// negated classes.
std::vector<char32_t> decode_text(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const Utf8CodePoint c = next_code_point(text, pos);
        if (c.valid) {
            out.push_back(c.value);
        } else {
            // Each malformed byte gets its own value and pos restarts at the very next byte,
            // overriding how far next_code_point advanced; so two bad bytes count as two
            // characters for "?".
            out.push_back(0x110000 + static_cast<std::uint8_t>(text[start]));
            pos = start + 1;
        }
    }
    return out;
}

Error glob_error(std::string_view pattern, std::string_view why) {
    return Error{"invalid glob pattern \"" + std::string(pattern) + "\": " + std::string(why)};
}

// Both ends of a range are included; negation flips the result after the search, so "[!a-c]"
// matches 'd' and also any malformed-byte value.
bool class_matches(const GlobPattern::Token& token, char32_t c) {
    bool inside = false;
    for (const auto& range : token.ranges) {
        if (c >= range.first && c <= range.last) {
            inside = true;
            break;
        }
    }
    return inside != token.negated;
}

bool token_matches(const GlobPattern::Token& token, char32_t c) {
    using Kind = GlobPattern::Token::Kind;
    switch (token.kind) {
        case Kind::Literal:
            return token.literal == c;
        case Kind::AnyOne:
            return true;
        case Kind::Class:
            return class_matches(token, c);
        // A star never matches a single character here; matches deals with AnyRun tokens before it
        // calls this.
        case Kind::AnyRun:
            break;
    }
    return false;
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
    std::vector<char32_t> chars;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const Utf8CodePoint c = next_code_point(pattern, pos);
        if (!c.valid) {
            return glob_error(pattern, "not valid UTF-8");
        }
        chars.push_back(c.value);
    }

    GlobPattern compiled;
    compiled.source_ = std::string(pattern);
    std::size_t i = 0;
    while (i < chars.size()) {
        Token token;
        const char32_t c = chars[i];
        if (c == U'*') {
            ++i;
            // Folding keeps stars from following one another, so "a**b" compiles to three tokens.
            if (!compiled.tokens_.empty() && compiled.tokens_.back().kind == Token::Kind::AnyRun) {
                continue;  // "**" is the same as "*"
            }
            token.kind = Token::Kind::AnyRun;
        } else if (c == U'?') {
            token.kind = Token::Kind::AnyOne;
            ++i;
        } else if (c == U'\\') {
            if (i + 1 >= chars.size()) {
                return glob_error(pattern, "trailing backslash");
            }
            token.literal = chars[i + 1];
            i += 2;
        } else if (c == U'[') {
            token.kind = Token::Kind::Class;
            std::size_t j = i + 1;
            // Either '!' or '^' right after '[' negates the class.
            if (j < chars.size() && (chars[j] == U'!' || chars[j] == U'^')) {
                token.negated = true;
                ++j;
            }
            bool first = true;
            bool closed = false;
            while (j < chars.size()) {
                char32_t low = chars[j];
                // A ']' right after the opening bracket, or after the negation mark, is a member
                // rather than the close; so "[]]" matches ']' and "[!]" is unclosed.
                if (low == U']' && !first) {
                    closed = true;
                    ++j;
                    break;
                }
                first = false;
                if (low == U'\\') {
                    if (j + 1 >= chars.size()) {
                        return glob_error(pattern, "trailing backslash");
                    }
                    low = chars[++j];
                }
                ++j;
                char32_t high = low;
                // A '-' forms a range only when something other than ']' follows it; "[a-]" holds
                // 'a' and '-' as two one-character ranges.
                if (j + 1 < chars.size() && chars[j] == U'-' && chars[j + 1] != U']') {
                    high = chars[j + 1];
                    j += 2;
                    // An escaped upper end takes the character after the backslash.
                    if (high == U'\\') {
                        if (j >= chars.size()) {
                            return glob_error(pattern, "trailing backslash");
                        }
                        high = chars[j++];
                    }
                    // Reversed ends such as "[z-a]" are an error rather than an empty class.
                    if (high < low) {
                        return glob_error(pattern, "reversed range in character class");
                    }
                }
                token.ranges.push_back({low, high});
            }
            if (!closed) {
                return glob_error(pattern, "unclosed character class");
            }
            // Resumes after the closing ']'.
            i = j;
        } else {
            token.literal = c;
            ++i;
        }
        compiled.tokens_.push_back(std::move(token));
    }
    return compiled;
}

bool GlobPattern::matches(std::string_view text_bytes) const {
    // Malformed bytes in the text never fail the match outright; they become values outside
    // Unicode.
    const std::vector<char32_t> text = decode_text(text_bytes);
    // Greedy match with one backtrack point: the most recent "*" and the text position it resumes from.
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t star = tokens_.size();
    std::size_t resume = 0;
    while (t < text.size()) {
        // On a star, the code records the star and the text position; the star first matches
        // nothing.
        if (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnyRun) {
            star = p++;
            resume = t;
        } else if (p < tokens_.size() && token_matches(tokens_[p], text[t])) {
            ++p;
            ++t;
        } else if (star != tokens_.size()) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "*" matches "" but "main-*" still needs "main-".
    while (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnyRun) {
        ++p;
    }
    // Tokens left over mean the text ran out first, e.g. "?" against "".
    return p == tokens_.size();
}

}  // namespace fw
