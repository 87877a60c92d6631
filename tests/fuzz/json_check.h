// Whether a text is one JSON value (RFC 8259), for the targets of the tool's --json outputs.
#pragma once

#include <cctype>
#include <string_view>

namespace fuzz {

// A recursive descent over the text with one cursor, `at_`, that only moves forward. Each rule
// steps past what it accepts. After a failure the cursor may stand anywhere, so a false result
// must end the whole check; only word() leaves it in place, which lets value() try several words
// in turn. For {"a":[1]} the key takes the cursor from 1 to 4, the array from 5 to 8, and the
// closing brace to 9, the length.
class JsonCheck {
public:
    static bool valid(std::string_view text)
    {
        JsonCheck c{text};
        c.space();
        if (!c.value(0)) return false;
        c.space();
        // Anything left after the value and its trailing space makes the text invalid, as in "{}
        // x".
        return c.at_ == text.size();
    }

private:
    explicit JsonCheck(std::string_view t) : t_(t) {}
    bool more() const { return at_ < t_.size(); }
    // The NUL given at the end matches no token, so callers can compare without a bounds check of
    // their own.
    char peek() const { return more() ? t_[at_] : '\0'; }
    void space()
    {
        while (more() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t')) ++at_;
    }
    bool word(std::string_view w)
    {
        if (t_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }
    bool string()
    {
        if (peek() != '"') return false;
        for (++at_; more(); ++at_) {
            // Unsigned, or bytes from 0x80 up could turn negative and fail the control character
            // test below.
            const auto c = static_cast<unsigned char>(t_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++at_;
                if (!more()) return false;
                if (t_[at_] == 'u') {
                    for (int i = 0; i < 4; ++i)
                        if (++at_ >= t_.size() || std::isxdigit(static_cast<unsigned char>(t_[at_])) == 0) return false;
                } else if (std::string_view("\"\\/bfnrt").find(t_[at_]) == std::string_view::npos) {
                    return false;
                }
            }
        }
        return false;
    }
    bool number()
    {
        const std::size_t start = at_;
        if (peek() == '-') ++at_;
        if (std::isdigit(static_cast<unsigned char>(peek())) == 0) return false;
        while (std::isdigit(static_cast<unsigned char>(peek())) != 0) ++at_;
        if (peek() == '.') {
            ++at_;
            if (std::isdigit(static_cast<unsigned char>(peek())) == 0) return false;
            while (std::isdigit(static_cast<unsigned char>(peek())) != 0) ++at_;
        }
        return at_ > start;
    }
    bool value(int depth)
    {
        // Bounds the recursion, and so the stack, whatever the input: a value inside more than 64
        // containers is refused.
        if (depth > 64) return false;
        const char c = peek();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at_;
            space();
            // Empty containers end here, so the loop below can demand an element each time round
            // and "[1,]" fails.
            if (peek() == close) {
                ++at_;
                return true;
            }
            for (;;) {
                space();
                if (c == '{') {
                    if (!string()) return false;
                    space();
                    if (peek() != ':') return false;
                    ++at_;
                    space();
                }
                if (!value(depth + 1)) return false;
                space();
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                if (peek() != close) return false;
                ++at_;
                return true;
            }
        }
        if (c == '"') return string();
        if (word("null") || word("true") || word("false")) return true;
        // Any other first character, or the end of the text, ends up here and fails for want of a
        // digit.
        return number();
    }

    std::string_view t_;
    std::size_t at_ = 0;
};

}  // namespace fuzz
