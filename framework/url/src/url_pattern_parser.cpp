// The URL pattern tokenizer and the constructor-string parser of the URL Pattern Standard.

#include "url_pattern_internal.hpp"
#include "url_text.hpp"

namespace fw::url_pattern_detail {
namespace {

// Group names take ASCII letters, '$' and '_' anywhere, and digits only after the first character,
// so ":a1" names "a1" while ":1a" has no name.
bool is_ascii_name_code_point(char c, bool first) {
    if (url_detail::is_ascii_alpha(c) || c == '$' || c == '_')
        return true;
    return !first && url_detail::is_ascii_digit(c);
}

Error unsupported(std::string_view what, std::string_view input) {
    return Error{"URL pattern \"" + std::string(input) + "\": " + std::string(what) + " not supported"};
}

Error invalid(std::string_view what, std::string_view input) {
    return Error{"invalid URL pattern \"" + std::string(input) + "\": " + std::string(what)};
}

}  // namespace

// Walks the input one UTF-8 code point at a time, adding one token per construct with the byte
// offset where it starts. The list always ends with an end token whose index is input.size(),
// which the constructor-string parser uses to stop and to cut the last component. The lenient
// policy turns a lone trailing backslash or a nameless ':' into an invalid_character token instead
// of failing, but '(' and non-ASCII names fail under both policies.
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
    std::vector<Token> tokens;
    std::size_t index = 0;
    const std::size_t size = input.size();
    // Records the token at the current index and only then moves index to next, so every caller
    // works out next before calling.
    auto add = [&](TokenType type, std::size_t next, std::string value) {
        tokens.push_back(Token{type, index, std::move(value)});
        index = next;
    };
    // Returns false when the error ends tokenizing (strict policy).
    auto tokenizing_error = [&](std::size_t next, std::size_t value_start) -> bool {
        if (policy == TokenizePolicy::strict)
            return false;
        // The text from value_start to next becomes one token, so the parser can still read, say,
        // a nameless ':' as a separator.
        add(TokenType::invalid_character, next, std::string(input.substr(value_start, next - value_start)));
        return true;
    };
    while (index < size) {
        const char c = input[index];
        std::size_t next = index;
        // c is only the lead byte, which is enough for the ASCII cases below, while next moves
        // past the whole code point, so a multi-byte character becomes a single character token.
        decode_utf8(input, next);  // next: index after this code point
        switch (c) {
            case '*':
                add(TokenType::asterisk, next, "*");
                continue;
            case '+':
            case '?':
                add(TokenType::other_modifier, next, std::string(1, c));
                continue;
            case '\\': {
                if (next >= size) {
                    if (!tokenizing_error(next, index))
                        return invalid("a trailing backslash", input);
                    continue;
                }
                // The token's value is the code point after the backslash, but its index stays at
                // the backslash, so component text cut by offsets keeps the backslash.
                std::size_t escaped_end = next;
                decode_utf8(input, escaped_end);
                add(TokenType::escaped_character, escaped_end,
                    std::string(input.substr(next, escaped_end - next)));
                continue;
            }
            case '{':
                add(TokenType::open, next, "{");
                continue;
            case '}':
                add(TokenType::close, next, "}");
                continue;
            case '(':
                return unsupported("regular expression groups are", input);
            case ':': {
                const std::size_t name_start = next;
                std::size_t position = name_start;
                while (position < size) {
                    const char n = input[position];
                    if (static_cast<unsigned char>(n) >= 0x80)
                        return unsupported("non-ASCII group names are", input);
                    if (!is_ascii_name_code_point(n, position == name_start))
                        break;
                    ++position;
                }
                // Nothing nameable follows the ':', as in ":/" or a trailing ':'.
                if (position == name_start) {
                    if (!tokenizing_error(name_start, index))
                        return invalid("a ':' without a group name", input);
                    continue;
                }
                // The value leaves out the ':', but the index points at it.
                add(TokenType::name, position, std::string(input.substr(name_start, position - name_start)));
                continue;
            }
            default:
                add(TokenType::character, next, std::string(input.substr(index, next - index)));
                continue;
        }
    }
    tokens.push_back(Token{TokenType::end, size, std::string()});
    return tokens;
}

namespace {

// Parser states in the order components appear; authority has not yet decided between username and
// hostname, and done ends the loop.
enum class State {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done
};

// Walks the tokens once, keeping the first token of the current component. When a separator ends
// that component, change_state stores the input text between the two tokens' offsets. The init and
// authority states look ahead and then rewind to re-scan as the component they find. Tokens inside
// {} groups are skipped, so separators there never split components.
class ConstructorStringParser {
  public:
    ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
        : input_(input), tokens_(std::move(tokens)) {}

    Result<Init> parse();

  private:
    // Clamps to the last token, which is always the end token, so look-ahead past the end reads
    // end instead of going out of range.
    const Token& token(std::size_t i) const { return tokens_[std::min(i, tokens_.size() - 1)]; }

    // A separator counts only as a single-character literal (plain, escaped or invalid); a ':'
    // that starts a name token never does.
    bool is_non_special_pattern_char(std::size_t i, char value) const {
        if (i >= tokens_.size())
            return false;
        const Token& t = tokens_[i];
        if (t.value.size() != 1 || t.value[0] != value)
            return false;
        return t.type == TokenType::character || t.type == TokenType::escaped_character ||
               t.type == TokenType::invalid_character;
    }
    bool is_protocol_suffix() const { return is_non_special_pattern_char(index_, ':'); }
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(index_ + 1, '/') && is_non_special_pattern_char(index_ + 2, '/');
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(index_, '@'); }
    bool is_password_prefix() const { return is_non_special_pattern_char(index_, ':'); }
    bool is_port_prefix() const { return is_non_special_pattern_char(index_, ':'); }
    bool is_pathname_start() const { return is_non_special_pattern_char(index_, '/'); }
    bool is_hash_prefix() const { return is_non_special_pattern_char(index_, '#'); }
    // A '?' modifier token still starts the search unless it follows something it can modify: in
    // "/a*?x" it modifies '*', while in "/a?x" it follows a character and starts the search.
    bool is_search_prefix() const {
        if (is_non_special_pattern_char(index_, '?'))
            return true;
        if (token(index_).value != "?")
            return false;
        if (index_ == 0)
            return true;
        const TokenType previous = tokens_[index_ - 1].type;
        return !(previous == TokenType::name || previous == TokenType::regexp ||
                 previous == TokenType::close || previous == TokenType::asterisk);
    }
    bool is_open() const { return token(index_).type == TokenType::open; }
    bool is_close() const { return token(index_).type == TokenType::close; }

    // The text runs from the component's first token up to, but not including, the current token,
    // so skipped separators are left out.
    std::string make_component_string() const {
        const std::size_t start = token(component_start_).index;
        const std::size_t end = token(index_).index;
        return std::string(input_.substr(start, end - start));
    }

    // With increment_ at 0, the loop's index_ += increment_ leaves index_ on component_start_, so
    // re-scanning starts at the component's first token.
    void rewind() {
        index_ = component_start_;
        increment_ = 0;
    }
    void rewind_and_set_state(State state) {
        rewind();
        state_ = state;
    }
    void change_state(State new_state, std::size_t skip);
    Result<bool> compute_protocol_matches_special_scheme();

    // init, authority and done produce no component.
    static std::optional<Component> component_of(State state) {
        switch (state) {
            case State::protocol:
                return protocol;
            case State::username:
                return username;
            case State::password:
                return password;
            case State::hostname:
                return hostname;
            case State::port:
                return port;
            case State::pathname:
                return pathname;
            case State::search:
                return search;
            case State::hash:
                return hash;
            default:
                return std::nullopt;
        }
    }

    std::string_view input_;
    std::vector<Token> tokens_;
    Init result_;
    // Token index where the current component begins.
    std::size_t component_start_ = 0;
    std::size_t index_ = 0;
    // Step added after each token; a state change or rewind sets it to 0 so the token it lands on
    // is not skipped.
    std::size_t increment_ = 1;
    int group_depth_ = 0;
    // Counts '[' and ']' in the hostname so that the ':' inside "[::1]" is not taken as a port
    // prefix.
    int ipv6_bracket_depth_ = 0;
    bool protocol_matches_special_scheme_ = false;
    State state_ = State::init;
};

void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
    if (auto component = component_of(state_))
        result_[*component] = make_component_string();
    const State s = state_;
    // init has nothing before it, and done only closes the last component.
    if (s != State::init && new_state != State::done) {
        const bool before_host =
            s == State::protocol || s == State::authority || s == State::username || s == State::password;
        if (before_host &&
            (new_state == State::port || new_state == State::pathname || new_state == State::search ||
             new_state == State::hash) &&
            !result_[hostname]) {
            result_[hostname] = std::string();
        }
        if ((before_host || s == State::hostname || s == State::port) &&
            (new_state == State::search || new_state == State::hash) && !result_[pathname]) {
            result_[pathname] = protocol_matches_special_scheme_ ? "/" : "";
        }
        if ((before_host || s == State::hostname || s == State::port || s == State::pathname) &&
            new_state == State::hash && !result_[search]) {
            result_[search] = std::string();
        }
    }
    state_ = new_state;
    // Skip counts the separator's tokens: 1 for ':', '@', '?' and '#', 3 for "://", and 0 for '/',
    // which belongs to the pathname.
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
}

// Compiles the protocol text read so far, such as "http" or "http{s}?", and asks whether its
// matcher accepts a special scheme; a compile error ends the parse.
Result<bool> ConstructorStringParser::compute_protocol_matches_special_scheme() {
    auto compiled = compile_protocol_component(make_component_string());
    if (!compiled)
        return compiled.error();
    return matches_special_scheme(compiled->matcher);
}

Result<Init> ConstructorStringParser::parse() {
    while (index_ < tokens_.size()) {
        increment_ = 1;
        if (tokens_[index_].type == TokenType::end) {
            // The input has no protocol suffix, so it restarts from the first token as a relative
            // pathname, search or hash; "/a?b" gives pathname "/a" and search "b".
            if (state_ == State::init) {
                rewind();
                if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                } else if (is_search_prefix()) {
                    change_state(State::search, 1);
                } else {
                    change_state(State::pathname, 0);
                }
                index_ += increment_;
                continue;
            }
            if (state_ == State::authority) {
                rewind_and_set_state(State::hostname);
                index_ += increment_;
                continue;
            }
            // Stores the last component.
            change_state(State::done, 0);
            break;
        }
        // Inside a group, tokens are passed over until a close token.
        if (group_depth_ > 0) {
            if (is_close())
                --group_depth_;
            index_ += increment_;
            continue;
        }
        if (is_open()) {
            ++group_depth_;
            index_ += increment_;
            continue;
        }
        switch (state_) {
            case State::init:
                // The first literal ':' outside a group makes everything from the start the
                // protocol.
                if (is_protocol_suffix())
                    rewind_and_set_state(State::protocol);
                break;
            case State::protocol:
                if (is_protocol_suffix()) {
                    auto special = compute_protocol_matches_special_scheme();
                    if (!special)
                        return special.error();
                    protocol_matches_special_scheme_ = *special;
                    State next = State::pathname;
                    std::size_t skip = 1;
                    // "://" moves into the authority past all three tokens. A special scheme
                    // without slashes, as in "http:foo", still goes to the authority, skipping
                    // only ':'; otherwise, as in "mailto:x", the pathname follows.
                    if (next_is_authority_slashes()) {
                        next = State::authority;
                        skip = 3;
                    } else if (protocol_matches_special_scheme_) {
                        next = State::authority;
                    }
                    change_state(next, skip);
                }
                break;
            case State::authority:
                // An '@' means the authority holds credentials, so it is re-scanned as username; a
                // '/', '?' or '#' first means it is only a host.
                if (is_identity_terminator()) {
                    rewind_and_set_state(State::username);
                } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
                    rewind_and_set_state(State::hostname);
                }
                break;
            case State::username:
                if (is_password_prefix()) {
                    change_state(State::password, 1);
                } else if (is_identity_terminator()) {
                    change_state(State::hostname, 1);
                }
                break;
            case State::password:
                if (is_identity_terminator())
                    change_state(State::hostname, 1);
                break;
            case State::hostname:
                // Escaped brackets are literal text and change no depth.
                if (token(index_).value == "[" && token(index_).type != TokenType::escaped_character) {
                    ++ipv6_bracket_depth_;
                } else if (token(index_).value == "]" && token(index_).type != TokenType::escaped_character) {
                    --ipv6_bracket_depth_;
                } else if (is_port_prefix() && ipv6_bracket_depth_ == 0) {
                    change_state(State::port, 1);
                } else if (is_pathname_start()) {
                    change_state(State::pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(State::search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                }
                break;
            case State::port:
                if (is_pathname_start()) {
                    change_state(State::pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(State::search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                }
                break;
            case State::pathname:
                if (is_search_prefix()) {
                    change_state(State::search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                }
                break;
            case State::search:
                if (is_hash_prefix())
                    change_state(State::hash, 1);
                break;
            case State::hash:
            case State::done:
                break;
        }
        index_ += increment_;
    }
    if (result_[hostname] && !result_[port])
        result_[port] = std::string();
    return result_;
}

}  // namespace

// Lenient tokenizing keeps stray ':' and trailing backslashes as text; a result without a protocol
// is refused because there is no base URL to resolve it against.
Result<Init> parse_constructor_string(std::string_view input) {
    auto tokens = tokenize(input, TokenizePolicy::lenient);
    if (!tokens)
        return tokens.error();
    ConstructorStringParser parser(input, std::move(*tokens));
    auto init = parser.parse();
    if (!init)
        return init.error();
    if (!(*init)[protocol])
        return invalid("a relative pattern needs a base URL", input);
    return init;
}

}  // namespace fw::url_pattern_detail
