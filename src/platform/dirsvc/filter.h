#pragma once
// LDAP search filters (RFC 4515) parsed into a tree. Values are unescaped bytes, so binary
// attributes can be matched with "\xx" escapes. A filter without the outer parentheses is
// accepted, as libldap accepts it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dirsvc {

struct Filter {
    enum class Kind {
        And,
        Or,
        Not,
        Equal,
        Substrings,
        GreaterOrEqual,
        LessOrEqual,
        Present,
        Approx,
        Extensible
    };
    Kind kind = Kind::Present;
    std::string attribute;
    std::string value;
    std::vector<Filter> children; // And, Or, Not
    // Substrings: initial*any*...*final
    std::optional<std::string> initial, final;
    std::vector<std::string> any;
    // Extensible: attr:rule:=value
    std::string rule;
    bool dnAttributes = false;
};

// Nesting deeper than this is refused so a hostile filter cannot exhaust the stack.
constexpr int kMaxFilterDepth = 64;

std::optional<Filter> parseFilter(std::string_view text, std::string* error = nullptr);

} // namespace dirsvc
