// Compiling one URL pattern component: parsing its pattern string into parts, canonicalising the fixed text
// of each part as the URL parser would, regenerating the canonical pattern string, and building the matcher.

#include <set>

#include "framework/url.hpp"
#include "host.hpp"
#include "percent_encoding.hpp"
#include "url_pattern_internal.hpp"
#include "url_text.hpp"

namespace fw::url_pattern_detail {
namespace {

using url_detail::EncodeSet;
using url_detail::is_special_scheme;

// `delimiter` stops a segment wildcard; `prefix` is the one character that a group may take into
// its prefix when it directly precedes the group.
struct Options {
    char delimiter = '\0';  // '\0': none
    char prefix = '\0';     // '\0': none
};

enum class PartType { fixed_text, segment_wildcard, full_wildcard };

// One piece of a parsed component pattern: canonicalised fixed text, or a wildcard group with
// optional fixed text around it.
struct Part {
    PartType type;
    std::string value;  // fixed text
    // Unnamed wildcards are named "0", "1", … in order of appearance, and
    // `generate_pattern_string` treats a name starting with a digit as unnamed.
    std::string name;   // group name; a number for an unnamed wildcard
    std::string prefix;
    std::string suffix;
};

// What canonicalising fixed text needs besides the text.
struct EncodeContext {
    // Set by `compile_components` before the hostname is compiled, from the compiled protocol.
    bool opaque_host = false;  // hostnames are opaque hosts rather than domains
};

using Encoder = Result<std::string> (*)(std::string_view value, const EncodeContext& context);

Error component_error(Component component, std::string_view value, std::string_view what) {
    return Error{"invalid URL pattern " + std::string(kComponentNames[component]) + " \"" +
                 std::string(value) + "\": " + std::string(what)};
}

// --- Canonicalisation of fixed text, one function per component ---

Result<std::string> canonicalize_protocol(std::string_view value, const EncodeContext&) {
    if (value.empty())
        return std::string();
    // The URL parser checks and lower-cases the scheme, so "HTTP" becomes "http", and text that is
    // not a valid scheme fails to parse.
    auto url = parse_url(std::string(value) + "://dummy.test");
    if (!url)
        return component_error(protocol, value, "not a scheme");
    return url->scheme();
}

Result<std::string> canonicalize_userinfo(std::string_view value, const EncodeContext&) {
    return url_detail::percent_encode(value, EncodeSet::userinfo);
}

// The URL parser drops tabs and newlines from its input, state overrides included.
std::string without_tabs_and_newlines(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c != '\t' && c != '\n' && c != '\r')
            out.push_back(c);
    }
    return out;
}

// As the host setter of a URL: the text up to the first '/', '?', '#' or '\\' is the host; a ':' outside
// brackets would start a port and is refused.
Result<std::string> canonicalize_hostname(std::string_view raw, const EncodeContext& context) {
    // The tabs and newlines are removed first, so an input made only of them counts as empty.
    const std::string value = without_tabs_and_newlines(raw);
    if (value.empty())
        return std::string();
    // Bracket tracking lets the colons of an IPv6 literal through: "example.com:8080" is refused,
    // while "[::1]" passes the loop.
    bool inside_brackets = false;
    std::size_t end = 0;
    for (; end < value.size(); ++end) {
        const char c = value[end];
        if (c == '/' || c == '?' || c == '#' || c == '\\')
            break;
        if (c == '[')
            inside_brackets = true;
        if (c == ']')
            inside_brackets = false;
        if (c == ':' && !inside_brackets)
            return component_error(hostname, raw, "not a host name");
    }
    // E.g. "/path" stops at index 0 and leaves no host text.
    if (end == 0)
        return component_error(hostname, raw, "not a host name");
    // Only the text before `end` is parsed, so "example.com/x" canonicalises as "example.com".
    auto host = url_detail::parse_host(std::string_view(value).substr(0, end), context.opaque_host);
    if (!host)
        return component_error(hostname, raw, "not a host name");
    return *host;
}

// IPv6 patterns are not parsed as hosts; only hex digits, brackets and colons are accepted,
// lower-cased one by one.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value, const EncodeContext&) {
    std::string result;
    for (char c : value) {
        if (!url_detail::is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
            return component_error(hostname, value, "not an IPv6 address");
        }
        result.push_back(url_detail::to_ascii_lower(c));
    }
    return result;
}

// As the port setter of a URL: the leading digits are the port, the rest is ignored. (A special scheme's
// default port written out is dropped earlier, when the components are put together.)
Result<std::string> canonicalize_port(std::string_view raw, const EncodeContext&) {
    const std::string value = without_tabs_and_newlines(raw);
    if (value.empty())
        return std::string();
    std::uint32_t number = 0;
    std::size_t digits = 0;
    // Checking the range after each digit keeps `number` small: "65536" is refused on its last
    // digit. "080" gives "80", and "80abc" gives "80".
    for (; digits < value.size() && url_detail::is_ascii_digit(value[digits]); ++digits) {
        number = number * 10 + static_cast<std::uint32_t>(value[digits] - '0');
        if (number > 65535)
            return component_error(port, raw, "port number out of range");
    }
    if (digits == 0)
        return component_error(port, raw, "not a port number");
    return std::to_string(number);
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
// Accepts ".." and any mix of '.' and "%2e" in either case, e.g. ".%2E", "%2e." or "%2E%2e".
bool is_double_dot(std::string_view s) {
    if (s.size() == 2)
        return s == "..";
    if (s.size() == 4) {
        return (s[0] == '.' && url_detail::starts_with_ascii_ci(s.substr(1), "%2e")) ||
               (url_detail::starts_with_ascii_ci(s, "%2e") && s[3] == '.');
    }
    return s.size() == 6 && url_detail::starts_with_ascii_ci(s, "%2e") &&
           url_detail::starts_with_ascii_ci(s.substr(3), "%2e");
}

// The path of a URL without a scheme parsed from value (which starts with "/"), as the path state would build
// it with a state override: dot segments resolved, the path percent-encode set applied.
std::string serialize_parsed_path(std::string_view value) {
    // Index 0, the leading '/', is skipped, and `i == value.size()` works as a final separator.
    // E.g. "/a/../b" gives "/b", "/a/.." gives "/" (a final ".." leaves an empty segment), and
    // "/a/./" gives "/a/".
    std::vector<std::string> segments;
    std::string buffer;
    for (std::size_t i = 1; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == '/') {
            const bool slash = i < value.size();
            if (is_double_dot(buffer)) {
                if (!segments.empty())
                    segments.pop_back();
                if (!slash)
                    segments.emplace_back();
            } else if (is_single_dot(buffer)) {
                if (!slash)
                    segments.emplace_back();
            } else {
                segments.push_back(buffer);
            }
            buffer.clear();
        } else {
            // The segment is built already percent-encoded, so the dot checks run on the encoded
            // text.
            url_detail::percent_encode_byte(buffer, static_cast<unsigned char>(value[i]), EncodeSet::path);
        }
    }
    std::string out;
    for (const auto& segment : segments)
        out += "/" + segment;
    return out;
}

Result<std::string> canonicalize_pathname(std::string_view raw, const EncodeContext&) {
    const std::string value = without_tabs_and_newlines(raw);
    if (value.empty())
        return std::string();
    const bool leading_slash = value.front() == '/';
    // A relative path gets the prefix "/-" so it parses as an absolute path with a dummy first
    // segment, and the two characters are cut off afterwards; e.g. "foo" → "/-foo" → "foo".
    const std::string modified = leading_slash ? std::string(value) : "/-" + std::string(value);
    std::string result = serialize_parsed_path(modified);
    if (!leading_slash)
        result.erase(0, 2);
    return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value, const EncodeContext&) {
    // Opaque paths only get C0 controls encoded; no dot segments are resolved.
    return url_detail::percent_encode(without_tabs_and_newlines(value), EncodeSet::c0_control);
}

Result<std::string> canonicalize_search(std::string_view value, const EncodeContext&) {
    return url_detail::percent_encode(without_tabs_and_newlines(value), EncodeSet::query);
}

Result<std::string> canonicalize_hash(std::string_view value, const EncodeContext&) {
    return url_detail::percent_encode(without_tabs_and_newlines(value), EncodeSet::fragment);
}

// --- Pattern strings ---

bool is_valid_name_code_point(char c) {
    return url_detail::is_ascii_alphanumeric(c) || c == '$' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Backslash-escapes the characters that have meaning in pattern syntax, e.g. "a+b" becomes "a\+b",
// so the text re-parses as fixed text.
std::string escape_pattern_string(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '+' || c == '*' || c == '?' || c == ':' || c == '{' || c == '}' || c == '(' || c == ')' ||
            c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

// Walks the tokens once, gathering fixed text in `pending_` and flushing it as one canonicalised
// fixed-text part whenever a group or the end is reached. Only ":name" groups and "*" wildcards
// are supported; regular expressions, braces and modifiers are refused.
class PatternParser {
  public:
    PatternParser(std::string_view input, Component component, Options options, Encoder encoder,
                  EncodeContext context)
        : input_(input), component_(component), options_(options), encoder_(encoder), context_(context) {}

    Result<std::vector<Part>> parse();

  private:
    // Returns null without advancing when the current token is of another type.
    const Token* try_consume(TokenType type) {
        if (tokens_[index_].type != type)
            return nullptr;
        return &tokens_[index_++];
    }
    // Encoding a whole run of text at once lets canonicalisation see the full text, e.g. a whole
    // host name, rather than single characters.
    std::optional<Error> maybe_add_part_from_pending_fixed_value() {
        if (pending_.empty())
            return std::nullopt;
        auto encoded = encoder_(pending_, context_);
        if (!encoded)
            return encoded.error();
        pending_.clear();
        parts_.push_back(Part{PartType::fixed_text, *encoded, "", "", ""});
        return std::nullopt;
    }
    Error unsupported(std::string_view what) const {
        return component_error(component_, input_, std::string(what) + " not supported");
    }

    std::string_view input_;
    Component component_;
    Options options_;
    Encoder encoder_;
    EncodeContext context_;
    std::vector<Token> tokens_;
    std::size_t index_ = 0;
    std::vector<Part> parts_;
    std::string pending_;
    int next_numeric_name_ = 0;
};

Result<std::vector<Part>> PatternParser::parse() {
    auto tokens = tokenize(input_, TokenizePolicy::strict);
    if (!tokens)
        return tokens.error();
    tokens_ = std::move(*tokens);
    std::set<std::string> names;
    // Each pass handles an optional character token followed by a group, a lone fixed character,
    // or the end token.
    while (index_ < tokens_.size()) {
        const Token* char_token = try_consume(TokenType::character);
        const Token* name_token = try_consume(TokenType::name);
        const Token* wildcard_token = nullptr;
        if (tokens_[index_].type == TokenType::regexp)
            return unsupported("regular expression groups are");
        if (!name_token)
            wildcard_token = try_consume(TokenType::asterisk);
        if (name_token || wildcard_token) {
            std::string prefix = char_token ? char_token->value : std::string();
            // Only the options' prefix character stays a prefix: in pathname "/:id" the '/'
            // becomes the group's prefix, while in hostname (no prefix option) the 'a' of "a:b"
            // goes back into the fixed text.
            if (!prefix.empty() && !(prefix.size() == 1 && prefix[0] == options_.prefix)) {
                pending_ += prefix;
                prefix.clear();
            }
            // The text before the group is flushed first, so the parts stay in input order.
            if (auto error = maybe_add_part_from_pending_fixed_value())
                return *error;
            // A modifier after a group would change what the group matches, so it is refused
            // rather than ignored.
            if (tokens_[index_].type == TokenType::other_modifier ||
                tokens_[index_].type == TokenType::asterisk) {
                return unsupported("modifiers ('?', '+', '*' after a group) are");
            }
            Part part;
            part.type = name_token ? PartType::segment_wildcard : PartType::full_wildcard;
            part.name = name_token ? name_token->value : std::to_string(next_numeric_name_++);
            // Group names must be unique within one component; a repeated ":id" fails the whole
            // compile.
            if (!names.insert(part.name).second) {
                return component_error(component_, input_, "duplicate group name \"" + part.name + "\"");
            }
            // The prefix is canonicalised on its own, apart from the surrounding fixed text.
            auto encoded_prefix = encoder_(prefix, context_);
            if (!encoded_prefix)
                return encoded_prefix.error();
            part.prefix = *encoded_prefix;
            parts_.push_back(std::move(part));
            continue;
        }
        // A character that does not precede a group, or an escaped character, becomes plain fixed
        // text.
        const Token* fixed_token = char_token ? char_token : try_consume(TokenType::escaped_character);
        if (fixed_token) {
            pending_ += fixed_token->value;
            continue;
        }
        if (tokens_[index_].type == TokenType::open || tokens_[index_].type == TokenType::close) {
            return unsupported("groups in braces are");
        }
        if (auto error = maybe_add_part_from_pending_fixed_value())
            return *error;
        // Any remaining token, e.g. a lone modifier, ends parsing with an error quoting its value.
        if (!try_consume(TokenType::end)) {
            return component_error(component_, input_, "unexpected \"" + tokens_[index_].value + "\"");
        }
    }
    return parts_;
}

// Writes the parts back as a pattern string that re-parses to the same parts, adding braces where
// writing a group bare would parse differently.
std::string generate_pattern_string(const std::vector<Part>& parts, Options options) {
    std::string result;
    const std::string prefix_code_point = options.prefix ? std::string(1, options.prefix) : std::string();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
        const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
        if (part.type == PartType::fixed_text) {
            result += escape_pattern_string(part.value);
            continue;
        }
        const bool custom_name = !url_detail::is_ascii_digit(part.name[0]);
        bool needs_grouping =
            !part.suffix.empty() || (!part.prefix.empty() && part.prefix != prefix_code_point);
        // A named group followed directly by a name character would read as a longer name: parts
        // ":id" and "x" must be written "{:id}x", not ":idx".
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard && next &&
            next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::fixed_text) {
                needs_grouping = !next->value.empty() && is_valid_name_code_point(next->value[0]);
            } else {
                needs_grouping = url_detail::is_ascii_digit(next->name[0]);
            }
        }
        // Without braces, fixed text ending in the prefix character would be taken as the group's
        // prefix on re-parse. E.g. "\/:id" has fixed "/" and a group with no prefix, and is
        // written "/{:id}".
        if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::fixed_text &&
            !previous->value.empty() && !prefix_code_point.empty() &&
            previous->value.back() == options.prefix) {
            needs_grouping = true;
        }
        if (needs_grouping)
            result += "{";
        result += escape_pattern_string(part.prefix);
        if (custom_name)
            result += ":" + part.name;
        if (part.type == PartType::segment_wildcard && !custom_name) {
            result += "([^";
            if (options.delimiter)
                result.push_back(options.delimiter);
            result += "]+?)";
        } else if (part.type == PartType::full_wildcard) {
            // After a group with no braces and no prefix, a bare "*" would read as a modifier of
            // that group, so "(.*)" is written instead.
            if (!custom_name && (!previous || previous->type == PartType::fixed_text || needs_grouping ||
                                 !part.prefix.empty())) {
                result += "*";
            } else {
                result += "(.*)";
            }
        }
        result += escape_pattern_string(part.suffix);
        if (needs_grouping)
            result += "}";
    }
    return result;
}

// Flattens the parts into matcher items, merging adjacent literals and dropping empty ones. E.g.
// pathname "/users/:id" gives the literal "/users/" followed by a segment item.
ComponentMatcher build_matcher(const std::vector<Part>& parts, Options options, bool ignore_case) {
    std::vector<ComponentMatcher::Item> items;
    auto add_literal = [&](const std::string& text) {
        if (text.empty())
            return;
        if (!items.empty() && items.back().type == ComponentMatcher::ItemType::literal) {
            items.back().text += text;
        } else {
            items.push_back({ComponentMatcher::ItemType::literal, text});
        }
    };
    for (const Part& part : parts) {
        if (part.type == PartType::fixed_text) {
            add_literal(part.value);
            continue;
        }
        add_literal(part.prefix);
        items.push_back({part.type == PartType::segment_wildcard ? ComponentMatcher::ItemType::segment
                                                                 : ComponentMatcher::ItemType::any,
                         std::string()});
        add_literal(part.suffix);
    }
    return ComponentMatcher(std::move(items), options.delimiter, ignore_case);
}

Result<CompiledComponent> compile_component(std::string_view input, Component component, Options options,
                                            Encoder encoder, EncodeContext context, bool ignore_case) {
    PatternParser parser(input, component, options, encoder, context);
    auto parts = parser.parse();
    if (!parts)
        return parts.error();
    return CompiledComponent{generate_pattern_string(*parts, options),
                             build_matcher(*parts, options, ignore_case)};
}

// Decided from the raw pattern, before parsing: a leading "[", "{[" or "\[" selects the IPv6
// canonicaliser.
bool is_ipv6_pattern(std::string_view hostname_pattern) {
    return hostname_pattern.starts_with("[") || hostname_pattern.starts_with("{[") ||
           hostname_pattern.starts_with("\\[");
}

}  // namespace

// With `ignore_case_`, only ASCII letters are folded; the lengths must still be equal.
bool ComponentMatcher::equal(std::string_view a, std::string_view b) const {
    if (a.size() != b.size())
        return false;
    if (!ignore_case_)
        return a == b;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (url_detail::to_ascii_lower(a[i]) != url_detail::to_ascii_lower(b[i]))
            return false;
    }
    return true;
}

// Returns the text when the component matches exactly one string: "" for no items, the text for
// one literal, and no value otherwise.
std::optional<std::string> ComponentMatcher::fixed_text() const {
    if (items_.empty())
        return std::string();
    if (items_.size() == 1 && items_[0].type == ItemType::literal)
        return items_[0].text;
    return std::nullopt;
}

bool ComponentMatcher::matches(std::string_view value) const {
    // The common shapes of a grant ("*", a fixed text) need no search.
    if (items_.empty())
        return value.empty();
    if (items_.size() == 1 && items_[0].type == ItemType::any)
        return true;
    if (items_.size() == 1 && items_[0].type == ItemType::literal)
        return equal(value, items_[0].text);
    // `reach[p]` means the items handled so far can consume exactly `value[0, p)`; the value
    // matches when all items together reach `n`.
    const std::size_t n = value.size();
    std::vector<char> reach(n + 1, 0);
    reach[0] = 1;
    std::vector<char> next(n + 1, 0);
    for (const Item& item : items_) {
        std::fill(next.begin(), next.end(), 0);
        bool any_reached = false;
        for (std::size_t p = 0; p <= n; ++p) {
            if (!reach[p])
                continue;
            switch (item.type) {
                case ItemType::literal: {
                    const std::size_t length = item.text.size();
                    // A literal moves each reached position forward by its length, if the text
                    // fits and is equal there.
                    if (p + length > n)
                        break;
                    const bool equal = this->equal(value.substr(p, length), item.text);
                    if (equal)
                        next[p + length] = 1;
                    any_reached = any_reached || equal;
                    break;
                }
                // A segment consumes one or more characters and stops before the delimiter, or at
                // the end when there is no delimiter. E.g. value "a/b" with delimiter '/' from
                // position 0 reaches only 1.
                case ItemType::segment:
                    for (std::size_t q = p; q < n && (delimiter_ == '\0' || value[q] != delimiter_); ++q) {
                        // An earlier start already marked this position and every later one up to
                        // the same stop, so going on would add nothing.
                        if (next[q + 1])
                            break;  // already reached from an earlier start
                        next[q + 1] = 1;
                        any_reached = true;
                    }
                    break;
                case ItemType::any:
                    // A wildcard may consume nothing, so position `p` itself is included. Since
                    // `p` is the lowest reached position, all later ones are covered.
                    std::fill(next.begin() + static_cast<std::ptrdiff_t>(p), next.end(), 1);
                    any_reached = true;
                    p = n;  // every later position is reached already
                    break;
            }
        }
        // Stops early once no position is reachable, since no later item can recover.
        if (!any_reached)
            return false;
        reach.swap(next);
    }
    return reach[n] != 0;
}

// True when the protocol pattern can match any one special scheme, e.g. "*" or "http", but not
// "data".
bool matches_special_scheme(const ComponentMatcher& protocol_matcher) {
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
        if (protocol_matcher.matches(scheme))
            return true;
    }
    return false;
}

Result<CompiledComponent> compile_protocol_component(std::string_view value) {
    // Always case-sensitive, with no delimiter or prefix.
    return compile_component(value, protocol, Options{}, canonicalize_protocol, EncodeContext{}, false);
}

// Every component of `init` must hold a value, since each is dereferenced. The protocol is
// compiled first because the hostname's context and the pathname's options depend on it; `context`
// is captured by reference, so the change below reaches the later compiles.
Result<std::array<CompiledComponent, kCount>> compile_components(const Init& init, bool ignore_case) {
    std::array<CompiledComponent, kCount> compiled;
    EncodeContext context;
    auto compile = [&](Component component, Options options, Encoder encoder) -> std::optional<Error> {
        auto result = compile_component(*init[component], component, options, encoder, context, ignore_case);
        if (!result)
            return result.error();
        compiled[component] = std::move(*result);
        return std::nullopt;
    };
    std::optional<Error> error;
    if ((error = compile(protocol, Options{}, canonicalize_protocol)))
        return *error;
    if ((error = compile(username, Options{}, canonicalize_userinfo)))
        return *error;
    if ((error = compile(password, Options{}, canonicalize_userinfo)))
        return *error;
    // The hostname is an opaque host when the protocol is one fixed non-special scheme. The canonical
    // protocol decides: " https" and "HTTPS" are "https".
    const auto scheme = compiled[protocol].matcher.fixed_text();
    // E.g. "foo" makes the hostname opaque, while "*" (no single text) or "http" (special) do not.
    context.opaque_host = scheme && !is_special_scheme(*scheme);
    const Encoder host_encoder =
        is_ipv6_pattern(*init[hostname]) ? canonicalize_ipv6_hostname : canonicalize_hostname;
    // The hostname uses '.' as delimiter and no prefix, so a named group matches within one label.
    if ((error = compile(hostname, Options{'.', '\0'}, host_encoder)))
        return *error;
    if ((error = compile(port, Options{}, canonicalize_port)))
        return *error;
    // Pathnames that may belong to special schemes get '/' as delimiter and prefix and
    // hierarchical path canonicalisation; others are treated as opaque paths.
    if (matches_special_scheme(compiled[protocol].matcher)) {
        error = compile(pathname, Options{'/', '/'}, canonicalize_pathname);
    } else {
        error = compile(pathname, Options{}, canonicalize_opaque_pathname);
    }
    if (error)
        return *error;
    if ((error = compile(search, Options{}, canonicalize_search)))
        return *error;
    if ((error = compile(hash, Options{}, canonicalize_hash)))
        return *error;
    return compiled;
}

}  // namespace fw::url_pattern_detail
