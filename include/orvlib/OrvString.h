#pragma once
// OrvString: the library's one text type. Wide text is UTF-16 (char16_t, `length()` counts
// code units) with a cached narrow copy in the ANSI code page, which on this platform is
// UTF-8: narrow input with an invalid byte sequence decodes to U+FFFD, and a lone surrogate
// becomes "?" in the narrow copy.
//
// Fixed, locale-independent character rules:
// - upper-casing (`toUpper`, `icompare`, `isPrefix`) changes only the ASCII letters a-z;
// - `isAlphaNum`/`isLeadingAlpha` classify by Unicode category: letters (L*) and decimal
//   digits (Nd) of the Basic Multilingual Plane.
//
// Lengths: `OrvStringA::parse` refuses text longer than 511 characters. The in-place
// transforms return their whole result, however long; nothing is cut short silently.
//
// Failed conversions and exhausted memory raise _com_error (0x8007000E, 0x80070057, ...).
#include <orvlib/com_error.h>
#include <orvlib/export.h>
#include <orvlib/wintypes.h>

#include <string>
#include <string_view>

class ORVLIB_API OrvString {
public:
    OrvString();
    OrvString(char16_t const* text);
    OrvString(char const* text);
    OrvString(std::u16string_view text);
    OrvString(OrvString const& other);
    OrvString(OrvString&& other) noexcept;
    ~OrvString();

    OrvString& operator=(char16_t const* text);
    OrvString& operator=(char const* text);
    OrvString& operator=(OrvString const& other);
    OrvString& operator=(OrvString&& other) noexcept;

    unsigned length() const;
    char16_t const* w_str() const;
    operator char16_t const*() const { return w_str(); }
    operator char const*() const;
    operator char*() const;
    std::u16string_view view() const;
    char16_t index(unsigned pos) const;
    char16_t operator[](unsigned pos) const { return index(pos); }
    void empty();
    // Overwrites the text (and its narrow copy) before emptying: for passwords.
    void wipe();
    void set() {}
    bool operator!() const;

    OrvString& operator+=(OrvString const& other);
    OrvString& operator+=(char const* text);
    OrvString& operator+=(char c);
    OrvString& operator+=(int value);
    OrvString operator+(OrvString const& other) const;

    bool operator==(OrvString const& other) const;
    bool operator==(char16_t const* text) const;
    bool operator==(char const* text) const;
    bool operator!=(OrvString const& other) const { return !(*this == other); }
    bool operator!=(char16_t const* text) const { return !(*this == text); }
    bool operator!=(char const* text) const { return !(*this == text); }
    bool operator<(OrvString const& other) const;
    bool operator<=(OrvString const& other) const { return !(other < *this); }
    bool operator>(OrvString const& other) const { return other < *this; }
    bool operator>=(OrvString const& other) const { return !(*this < other); }
    bool icompare(OrvString const& other) const;
    bool contains(char16_t const* text) const;
    bool contains(char16_t c) const;
    bool isPrefix(OrvString const& prefix) const;
    bool stripPrefix(OrvString const& prefix);

    bool isNetBios() const;
    void filterNetBios();
    bool isAlphaNum() const;
    void filterAlphaNum();
    bool isLeadingAlpha() const;
    void toUpper();
    void truncate(unsigned n);
    void replace(char16_t from, char16_t to);

    void formatDnDns();
    void formatDnsDn();
    void formatDnRdn();
    OrvString convertDnDns() const;
    OrvString convertDnsDn() const;
    OrvString convertDnRdn() const;
    OrvString convertDnParentDn() const;
    void formDN(OrvString const& parent, OrvString const& key, OrvString const& value);
    void formatLdapEscape();
    void stripEscapes();
    bool stripLdapProvider();

    void binHex(unsigned char* data, unsigned n);
    unsigned char* hexBin(unsigned& n);
    static OrvString convertSidHexSid(void* sid);
    void formatSecurityPrincipalSidDomainSid();
    OrvString convertSecurityPrincipalSidDomainSid() const;

    // Empties the string and leaves it without a text buffer; a platform call may then store
    // a string allocated with SysAllocString (new char16_t[]) at the returned address, which
    // the string then owns. Used by the records' get...Address operations.
    char16_t** getBufferAddress();

private:
    void settle() const;
    void setText(std::u16string&& text);
    void dropNarrow() const;

    mutable std::u16string m_text;
    mutable std::string m_narrow;
    mutable bool m_hasNarrow = false;
    mutable bool m_noBuffer = false;
    mutable char16_t* m_filled = nullptr;
};
