/*
 * Compares DNs by key: dirsvc::dnKeyOf parses the text, and a text it cannot parse falls back to
 * its ASCII lower-case copy.
 */
#include "directory/dn_key.h"

#include "directory/text.h"
#include "platform/dirsvc/dn.h"
#include "platform/win/ascii.h"

std::string DnKey(OrvString const& dn) {
    std::string text(N(dn));
    if (std::optional<std::string> key = dirsvc::dnKeyOf(text)) return *key;
    return AsciiLowerCopy(text);
}

bool SameDn(OrvString const& a, OrvString const& b) {
    return DnKey(a) == DnKey(b);
}
