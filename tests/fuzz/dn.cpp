// Fuzzes DN splitting and the in-place DN transforms with arbitrary UTF-8 input.
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvStringA.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The fuzz input is copied into a std::string first, so that c_str() can hand OrvString a
// NUL-terminated buffer even though the raw bytes from the fuzzer carry no terminator.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string text(reinterpret_cast<char const*>(data), size);
    OrvString dn(text.c_str());

    OrvRecordA parts;
    parts.parseDN(dn);
    OrvString out;
    // The last index is entries() - 1, and an empty parse is clamped to 0, so no negative or
    // wrapped index is ever passed to formatDN.
    parts.formatDN(0, parts.entries() ? parts.entries() - 1 : 0, out);
    parts.formatParentDN(out);

    OrvString s = dn.convertDnDns();
    s = dn.convertDnsDn();
    s = dn.convertDnRdn();
    s = dn.convertDnParentDn();
    s = dn;
    s.formatLdapEscape();
    s.stripEscapes();
    s.filterNetBios();
    s = dn;
    s.filterAlphaNum();
    s = dn;
    s.replace(u'/', u'\\');
    s = dn;
    s.stripLdapProvider();
    s = dn;
    s.formatSecurityPrincipalSidDomainSid();
    s.formDN(dn, u"OU", dn);
    unsigned n = 0;
    // hexBin returns a new[] buffer and reports its length through n. Only crashes matter here, so
    // the buffer is released at once.
    delete[] dn.hexBin(n);
    OrvStringA pieces;
    pieces.parse(u',', dn);
    // Escaping then unescaping gives the text back.
    OrvString round = dn;
    round.formatLdapEscape();
    round.stripEscapes();
    // Input that already holds a backslash is exempt, because stripEscapes would also remove
    // escapes that were in the text before formatLdapEscape ran.
    if (!(round == dn) && !dn.contains(u'\\')) __builtin_trap();
    return 0;
}
