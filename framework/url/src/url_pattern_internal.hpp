#pragma once

// Pieces of the URL pattern compiler: the tokenizer, the constructor-string parser, component compilation
// (parts, canonical pattern strings) and the matcher that stands in for the generated regular expressions.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace fw::url_pattern_detail {

enum Component : std::size_t { protocol, username, password, hostname, port, pathname, search, hash, kCount };

inline constexpr std::array<std::string_view, kCount> kComponentNames = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

// The components that a constructor string names; nullopt for a missing one.
using Init = std::array<std::optional<std::string>, kCount>;

enum class TokenType {
    open,
    close,
    regexp,
    name,
    character,
    escaped_character,
    other_modifier,
    asterisk,
    end,
    invalid_character
};

struct Token {
    TokenType type;
    std::size_t index;  // byte offset of the token in the input
    std::string value;
};

enum class TokenizePolicy { strict, lenient };

// Fails for the syntax this implementation does not support (regular expression groups, non-ASCII group
// names) and, with the strict policy, for invalid text.
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

// Splits a constructor string into its components. A host without a port gets the empty port.
Result<Init> parse_constructor_string(std::string_view input);

// A compiled component: its canonical pattern string and a matcher for whole component values.
class ComponentMatcher {
  public:
    enum class ItemType { literal, segment, any };
    struct Item {
        ItemType type;
        std::string text;  // literal text
    };

    ComponentMatcher() = default;
    ComponentMatcher(std::vector<Item> items, char delimiter, bool ignore_case)
        : items_(std::move(items)), delimiter_(delimiter), ignore_case_(ignore_case) {}

    bool matches(std::string_view value) const;
    // The one text the component matches when it has no wildcards; nullopt otherwise.
    std::optional<std::string> fixed_text() const;

  private:
    bool equal(std::string_view a, std::string_view b) const;

    std::vector<Item> items_;
    char delimiter_ = '\0';  // '\0': a segment wildcard takes any character
    bool ignore_case_ = false;
};

struct CompiledComponent {
    std::string pattern;
    ComponentMatcher matcher;
};

// Compiles every component of init (all present) as the URL Pattern Standard does.
Result<std::array<CompiledComponent, kCount>> compile_components(const Init& init, bool ignore_case);

// Whether the compiled protocol component matches one of the special schemes.
bool matches_special_scheme(const ComponentMatcher& protocol_matcher);

Result<CompiledComponent> compile_protocol_component(std::string_view value);

}  // namespace fw::url_pattern_detail
