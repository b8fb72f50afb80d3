/*
 * Parses LDAP filter text into a Filter tree by recursive descent. parseFilter trims blanks and
 * adds missing outer parentheses, then a Parser walks the text with one cursor. Each rule consumes
 * what it recognizes and returns false or nullopt on an error. fail records only the first
 * message, so parse reports the earliest problem together with the offset where parsing stopped.
 */
#include "platform/dirsvc/filter.h"

namespace dirsvc {

namespace {

class Parser {
public:
    explicit Parser(std::string_view t) : text_(t) {}

    std::optional<Filter> parse(std::string* error) {
        auto f = filter(0);
        // A complete filter followed by more text, such as "(a=1)(b=2)", is refused.
        if (f && pos_ != text_.size()) fail("trailing characters");
        if (!error_.empty()) {
            if (error) *error = error_ + " at offset " + std::to_string(pos_);
            return std::nullopt;
        }
        return f;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
    std::string error_;

    bool fail(char const* why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    bool eat(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    std::optional<Filter> filter(int depth) {
        // The root is depth 0, so 65 nested levels are accepted.
        if (depth > kMaxFilterDepth) return fail("filter nested too deeply"), std::nullopt;
        if (!eat('(')) return fail("'(' expected"), std::nullopt;
        Filter f;
        char c = peek();
        if (c == '&' || c == '|' || c == '!') {
            ++pos_;
            f.kind = c == '&' ? Filter::Kind::And : c == '|' ? Filter::Kind::Or : Filter::Kind::Not;
            // Children are read as long as the next character opens one; anything else falls
            // through to the ')' check.
            while (peek() == '(') {
                auto child = filter(depth + 1);
                if (!child) return std::nullopt;
                f.children.push_back(std::move(*child));
            }
            if (f.kind == Filter::Kind::Not && f.children.size() != 1)
                return fail("'!' takes exactly one filter"), std::nullopt;
            if (f.kind != Filter::Kind::Not && f.children.empty())
                return fail("empty '&' or '|'"), std::nullopt;
        } else if (!item(f)) {
            return std::nullopt;
        }
        if (!eat(')')) return fail("')' expected"), std::nullopt;
        return f;
    }

    static bool attrChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == ';' || c == '_';
    }

    std::string attributeName() {
        size_t start = pos_;
        while (attrChar(peek()))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    // A value up to ')' or '*' with "\xx" escapes resolved.
    bool value(std::string& out, bool stopAtStar) {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            // The stopping character is left unconsumed for the caller.
            if (c == ')' || (stopAtStar && c == '*')) return true;
            if (c == '(') return fail("unescaped '(' in value");
            if (c == '\\') {
                auto hex = [](char h) {
                    if (h >= '0' && h <= '9') return h - '0';
                    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                    return -1;
                };
                // Both hex digits must be present, so "\4" at the end of the text is refused.
                if (pos_ + 2 >= text_.size()) return fail("bad escape");
                int hi = hex(text_[pos_ + 1]), lo = hex(text_[pos_ + 2]);
                if (hi < 0 || lo < 0) return fail("bad escape");
                out += char(hi * 16 + lo);
                pos_ += 3;
                continue;
            }
            out += c;
            ++pos_;
        }
        return fail("')' expected");
    }

    bool item(Filter& f) {
        f.attribute = attributeName();
        // Example: "(cn:dn:caseExactMatch:=Bob)" gives attribute cn, dnAttributes true, rule
        // caseExactMatch and value Bob. "(:=x)" has neither an attribute nor a rule and fails.
        if (peek() == ':') { // extensible match
            ++pos_;
            if (text_.substr(pos_, 3) == "dn:") {
                f.dnAttributes = true;
                pos_ += 3;
            }
            if (peek() != '=') {
                f.rule = attributeName();
                if (f.rule.empty() || !eat(':')) return fail("bad matching rule");
            }
            if (!eat('=')) return fail("':=' expected");
            if (f.attribute.empty() && f.rule.empty()) return fail("attribute or rule expected");
            f.kind = Filter::Kind::Extensible;
            return value(f.value, false);
        }
        if (f.attribute.empty()) return fail("attribute expected");
        if (eat('~')) {
            f.kind = Filter::Kind::Approx;
        } else if (eat('>')) {
            f.kind = Filter::Kind::GreaterOrEqual;
        } else if (eat('<')) {
            f.kind = Filter::Kind::LessOrEqual;
        } else {
            f.kind = Filter::Kind::Equal;
        }
        if (!eat('=')) return fail("'=' expected");
        // Only these kinds treat '*' as a plain character.
        if (f.kind != Filter::Kind::Equal) return value(f.value, false);
        // equality, presence or substrings
        std::vector<std::string> parts(1);
        int stars = 0;
        // An unescaped '*' splits the value into parts. An escaped star is already resolved into a
        // part and does not split it.
        while (true) {
            if (!value(parts.back(), true)) return false;
            if (!eat('*')) break;
            ++stars;
            parts.emplace_back();
        }
        if (stars == 0) {
            f.value = std::move(parts[0]);
            return true;
        }
        // "(cn=*)" gives two empty parts and one star, so it is a presence test.
        if (stars == 1 && parts[0].empty() && parts[1].empty()) {
            f.kind = Filter::Kind::Present;
            return true;
        }
        // Example: "(cn=a*b*c)" gives initial a, any [b] and final c. "(cn=*x*)" gives only any
        // [x], and "(cn=a**b)" fails on its empty middle part.
        f.kind = Filter::Kind::Substrings;
        if (!parts.front().empty()) f.initial = parts.front();
        if (!parts.back().empty()) f.final = parts.back();
        for (size_t i = 1; i + 1 < parts.size(); ++i) {
            if (parts[i].empty()) return fail("empty substring between '*'");
            f.any.push_back(parts[i]);
        }
        return true;
    }
};

} // namespace

std::optional<Filter> parseFilter(std::string_view text, std::string* error) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty()) {
        if (error) *error = "empty filter";
        return std::nullopt;
    }
    std::string wrapped;
    // After wrapping, error offsets count the added '('.
    if (text.front() != '(') {
        wrapped = "(" + std::string(text) + ")";
        text = wrapped;
    }
    return Parser(text).parse(error);
}

} // namespace dirsvc
