#pragma once
// A caller's filter fragment that may only add a condition to a library filter: exactly one
// parenthesised, well-formed filter item (RFC 4515).
#include <string>

// True when `clause` is one such item; otherwise false with the reason in `error`.
bool IsOneFilterItem(std::string const& clause, std::string& error);
