/*
 * Holds UTF-16 text in m_text, with two side states. One is a raw char16_t buffer that outside
 * code fills through getBufferAddress; the const method settle moves it into m_text on the next
 * read. The other is a narrow copy that operator char* builds on demand and that every change
 * drops through setText or dropNarrow. Readers such as view, w_str, length and index settle first,
 * so a filled buffer looks like ordinary text. On top of this sit appending, comparisons,
 * character filters, conversions between DNs, DNS names and relative names built on
 * OrvRecordA::parseDN, LDAP escaping, and hex encoding of binary data and SIDs.
 */
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvString.h>
#include <orvlib/OrvStringA.h>

#include "core/text_conv.h"
#include "platform/security/winsec.h"
#include "platform/win/ascii.h"
#include "platform/win/crt.h"
#include "platform/win/memory.h"
#include "platform/win/winerror.h"

#include <cstdio>
#include <new>

namespace {

std::u16string_view viewOf(char16_t const* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Ordinal order: code unit by code unit as unsigned 16-bit values, shorter prefix first.
int ordinalCompare(std::u16string_view a, std::u16string_view b) {
    return a.compare(b);
}

constexpr std::u16string_view kNetBiosBad = u"*+,/:;<=>?[\\]|";
constexpr std::u16string_view kLdapSpecial = u"\"#+,;<>\\";

template <class Keep> std::u16string filtered(std::u16string_view text, Keep keep) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text)
        if (keep(c)) out.push_back(c);
    return out;
}

} // namespace

// ---- construction, assignment, access --------------------------------------------------

OrvString::OrvString() = default;
// A null pointer gives an empty text.
OrvString::OrvString(char16_t const* text) : m_text(viewOf(text)) {}
OrvString::OrvString(char const* text) : m_text(core::narrowToWide(text)) {}
OrvString::OrvString(std::u16string_view text) : m_text(text) {}
// Reads through w_str, so a buffer the source holds is settled into its text before copying. The
// narrow cache is not copied.
OrvString::OrvString(OrvString const& other) : m_text(viewOf(other.w_str())) {}
// This object starts out empty, so after the swap the source is left with empty text and no cache.
OrvString::OrvString(OrvString&& other) noexcept {
    other.settle();
    m_text.swap(other.m_text);
    other.dropNarrow();
}
// A buffer still unsettled is owned here and freed with delete[].
OrvString::~OrvString() {
    delete[] m_filled;
}

OrvString& OrvString::operator=(char16_t const* text) {
    setText(std::u16string(viewOf(text)));
    return *this;
}
OrvString& OrvString::operator=(char const* text) {
    setText(core::narrowToWide(text));
    return *this;
}
OrvString& OrvString::operator=(OrvString const& other) {
    if (this != &other) setText(std::u16string(viewOf(other.w_str())));
    return *this;
}
// Any unsettled buffer of this object is discarded, the source's settled text is taken over, and
// the source is left empty.
OrvString& OrvString::operator=(OrvString&& other) noexcept {
    if (this != &other) {
        other.settle();
        delete[] m_filled;
        m_filled = nullptr;
        m_noBuffer = false;
        m_text.swap(other.m_text);
        other.m_text.clear();
        dropNarrow();
        other.dropNarrow();
    }
    return *this;
}

// Runs only when a buffer was filled. It copies the text up to the buffer's terminator, frees the
// buffer and drops the stale narrow copy.
void OrvString::settle() const {
    if (m_filled) {
        m_text.assign(viewOf(m_filled));
        delete[] m_filled;
        m_filled = nullptr;
        m_noBuffer = false;
        dropNarrow();
    }
}

void OrvString::setText(std::u16string&& text) {
    delete[] m_filled;
    m_filled = nullptr;
    m_noBuffer = false;
    m_text = std::move(text);
    dropNarrow();
}

void OrvString::dropNarrow() const {
    m_hasNarrow = false;
    m_narrow.clear();
}

unsigned OrvString::length() const {
    settle();
    return static_cast<unsigned>(m_text.size());
}

char16_t const* OrvString::w_str() const {
    settle();
    return m_text.c_str();
}

std::u16string_view OrvString::view() const {
    settle();
    return m_text;
}

OrvString::operator char const*() const {
    return static_cast<char*>(*this);
}

// The narrow text is built once per text state and cached. The pointer refers to that cache, which
// every change clears.
OrvString::operator char*() const {
    settle();
    if (!m_hasNarrow) {
        m_narrow = core::wideToNarrow(m_text);
        m_hasNarrow = true;
    }
    return m_narrow.data();
}

// A position past the end yields 0 instead of failing.
char16_t OrvString::index(unsigned pos) const {
    settle();
    return pos < m_text.size() ? m_text[pos] : char16_t(0);
}

// Also resets when a buffer was requested but never filled, so operator! is false afterwards.
void OrvString::empty() {
    settle();
    if (!m_text.empty() || m_noBuffer) setText(std::u16string());
}

// Zeroes both the wide and the narrow storage before they are released, so the text does not
// linger in memory.
void OrvString::wipe() {
    settle();
    SecureZeroMemory(m_text.data(), m_text.size() * sizeof(char16_t));
    SecureZeroMemory(m_narrow.data(), m_narrow.size());
    m_narrow.clear();
    m_hasNarrow = false;
    setText(std::u16string());
}

// True only after getBufferAddress when the outside call left the buffer pointer null.
bool OrvString::operator!() const {
    return m_noBuffer && m_filled == nullptr;
}

// The caller stores a char16_t pointer at the returned address. Until the next read settles it,
// length and view still see empty text.
char16_t** OrvString::getBufferAddress() {
    setText(std::u16string());
    m_noBuffer = true;
    return &m_filled;
}

// ---- appending ---------------------------------------------------------------------------

OrvString& OrvString::operator+=(OrvString const& other) {
    std::u16string_view add = other.view();
    if (add.empty()) return *this;
    settle();
    // add views m_text itself here, and appending could reallocate it under the view, so a copy is
    // appended instead.
    if (&other == this) {
        std::u16string copy(add);
        m_text += copy;
    } else {
        m_text += add;
    }
    m_noBuffer = false;
    dropNarrow();
    return *this;
}

OrvString& OrvString::operator+=(char const* text) {
    if (text == nullptr) return *this;
    return *this += OrvString(text);
}

OrvString& OrvString::operator+=(char c) {
    char buf[2] = {c, 0};
    return *this += OrvString(buf);
}

// Appends the value in lowercase hex with no prefix: 255 appends "ff", and -1 appends "ffffffff".
OrvString& OrvString::operator+=(int value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(value));
    return *this += buf;
}

OrvString OrvString::operator+(OrvString const& other) const {
    OrvString result(*this);
    result += other;
    return result;
}

// ---- comparison --------------------------------------------------------------------------

bool OrvString::operator==(OrvString const& other) const {
    return view() == other.view();
}
bool OrvString::operator==(char16_t const* text) const {
    return view() == viewOf(text);
}
bool OrvString::operator==(char const* text) const {
    return view() == std::u16string_view(core::narrowToWide(text));
}
// Gives a strict ordering for sorting: "B" sorts before "a" because unit 0x42 is below 0x61.
bool OrvString::operator<(OrvString const& other) const {
    return ordinalCompare(view(), other.view()) < 0;
}

// Returns equality through AsciiIEquals, not an ordering.
bool OrvString::icompare(OrvString const& other) const {
    return AsciiIEquals(view(), other.view());
}

// An empty text contains nothing, not even an empty search text.
bool OrvString::contains(char16_t const* text) const {
    std::u16string_view me = view();
    if (me.empty()) return false;
    return me.find(viewOf(text)) != std::u16string_view::npos;
}

bool OrvString::contains(char16_t c) const {
    std::u16string_view me = view();
    return !me.empty() && me.find(c) != std::u16string_view::npos;
}

// An empty text has no prefix, even an empty one.
bool OrvString::isPrefix(OrvString const& prefix) const {
    std::u16string_view me = view();
    return !me.empty() && AsciiIStartsWith(me, prefix.view());
}

// Removes as many leading units as the prefix has, so the text's own spelling of that prefix is
// dropped.
bool OrvString::stripPrefix(OrvString const& prefix) {
    if (!isPrefix(prefix)) return false;
    setText(std::u16string(view().substr(prefix.length())));
    return true;
}

// ---- character classes and filters -------------------------------------------------------

bool OrvString::isNetBios() const {
    return view().find_first_of(kNetBiosBad) == std::u16string_view::npos;
}

void OrvString::filterNetBios() {
    setText(filtered(view(), [](char16_t c) { return kNetBiosBad.find(c) == kNetBiosBad.npos; }));
}

// An empty text passes, because no character fails the check.
bool OrvString::isAlphaNum() const {
    for (char16_t c : view())
        if (!iswalnum16(c)) return false;
    return true;
}

void OrvString::filterAlphaNum() {
    setText(filtered(view(), iswalnum16));
}

bool OrvString::isLeadingAlpha() const {
    std::u16string_view me = view();
    return !me.empty() && iswalpha16(me[0]);
}

void OrvString::toUpper() {
    settle();
    AsciiUpperInPlace(m_text);
    dropNarrow();
}

// n counts UTF-16 units, not characters.
void OrvString::truncate(unsigned n) {
    if (length() > n) setText(std::u16string(view().substr(0, n)));
}

void OrvString::replace(char16_t from, char16_t to) {
    // Runs of `from` become one `to`; a leading and a trailing run each keep theirs, so a text
    // made only of `from` becomes two `to`. Split without parse's length limit, so long texts
    // are not emptied.
    if (!contains(from)) return;
    std::u16string_view me = view();
    bool first = me.front() == from, last = me.back() == from;
    std::u16string out;
    if (first) out.push_back(to);
    // "a..b" with '.' to '-' gives "a-b". In "..a" the leading run gives "-a".
    bool pending = false;
    size_t pos = 0;
    while (pos < me.size()) {
        size_t end = me.find(from, pos);
        if (end == std::u16string_view::npos) end = me.size();
        if (end > pos) {
            if (pending) out.push_back(to);
            out.append(me.substr(pos, end - pos));
            pending = true;
        }
        pos = end + 1;
    }
    if (last) out.push_back(to);
    setText(std::move(out));
}

// ---- directory names ---------------------------------------------------------------------

void OrvString::formatDnDns() {
    // Joins the values of the DC components with dots, in order: "CN=x,DC=ex,DC=com" gives
    // "ex.com". A DN without DC parts gives empty text.
    OrvRecordA parts;
    parts.parseDN(*this);
    std::u16string out;
    for (unsigned i = 0; i < parts.entries(); ++i) {
        OrvRecord const& part = parts.index(i);
        // icompare is true for "DC" in any ASCII case; every other key is skipped.
        if (!OrvString(u"DC").icompare(part.getKeyString())) continue;
        if (!out.empty()) out.push_back(u'.');
        out.append(part.getValueString().view());
    }
    setText(std::move(out));
}

// "ex.com" gives "DC=ex,DC=com". A trailing dot leaves a trailing comma, and empty text stays
// empty.
void OrvString::formatDnsDn() {
    std::u16string out;
    bool newLabel = true;
    for (char16_t c : view()) {
        if (newLabel) {
            out.append(u"DC=");
            newLabel = false;
        }
        if (c == u'.') {
            out.push_back(u',');
            newLabel = true;
        } else {
            out.push_back(c);
        }
    }
    setText(std::move(out));
}

// Keeps only the first component's value, unescaped. "CN=a\,b,OU=x" gives "a,b", and a text with
// no components gives empty text.
void OrvString::formatDnRdn() {
    OrvRecordA parts;
    parts.parseDN(*this);
    OrvString rdn = parts.entries() ? parts.index(0).getValueString() : OrvString();
    rdn.stripEscapes();
    *this = rdn;
}

OrvString OrvString::convertDnDns() const {
    OrvString copy(*this);
    copy.formatDnDns();
    return copy;
}

OrvString OrvString::convertDnsDn() const {
    OrvString copy(*this);
    copy.formatDnsDn();
    return copy;
}

OrvString OrvString::convertDnRdn() const {
    OrvString copy(*this);
    copy.formatDnRdn();
    return copy;
}

// Drops the first component: "CN=a,OU=b,DC=c" gives "OU=b,DC=c". A single component or empty text
// gives empty text.
OrvString OrvString::convertDnParentDn() const {
    OrvString parent;
    if (view().empty()) return parent;
    OrvRecordA parts;
    parts.parseDN(*this);
    parts.formatParentDN(parent);
    return parent;
}

// The value is escaped, but key and parent are used as given. ("CN", "a,b") under "OU=b" gives
// "CN=a\,b,OU=b".
void OrvString::formDN(OrvString const& parent, OrvString const& key, OrvString const& value) {
    OrvString escaped(value);
    escaped.formatLdapEscape();
    std::u16string out(key.view());
    out.push_back(u'=');
    out.append(escaped.view());
    out.push_back(u',');
    out.append(parent.view());
    setText(std::move(out));
}

// Each character from kLdapSpecial gets a backslash before it, so "a,b" becomes "a\,b".
void OrvString::formatLdapEscape() {
    std::u16string out;
    for (char16_t c : view()) {
        if (kLdapSpecial.find(c) != kLdapSpecial.npos) out.push_back(u'\\');
        out.push_back(c);
    }
    setText(std::move(out));
}

// A backslash is dropped unless another backslash follows it or it is last. "a\,b" gives "a,b".
void OrvString::stripEscapes() {
    std::u16string_view me = view();
    std::u16string out;
    for (size_t i = 0; i < me.size(); ++i) {
        bool drop = me[i] == u'\\' && i + 1 < me.size() && me[i + 1] != u'\\';
        if (!drop) out.push_back(me[i]);
    }
    setText(std::move(out));
}

// Keeps only the last piece that parse yields for '/'. When parse fails the text is emptied and
// false is returned.
bool OrvString::stripLdapProvider() {
    OrvStringA pieces;
    if (!pieces.parse(u'/', *this)) {
        setText(std::u16string());
        return false;
    }
    *this = pieces.index(pieces.entries() - 1);
    return true;
}

// ---- binary data and SIDs ----------------------------------------------------------------

void OrvString::binHex(unsigned char* data, unsigned n) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string out;
    if (data != nullptr && n != 0) {
        out.reserve(size_t(n) * 2);
        for (unsigned i = 0; i < n; ++i) {
            out.push_back(kDigits[data[i] >> 4]);
            out.push_back(kDigits[data[i] & 0x0F]);
        }
    }
    setText(std::move(out));
}

// n is half the length, so an odd final digit is ignored. The caller owns the returned array and
// frees it with delete[]. Empty text returns null with n 0.
unsigned char* OrvString::hexBin(unsigned& n) {
    n = length() / 2;
    if (n == 0) return nullptr;
    char const* narrow = *this; // at least length() bytes: UTF-8 never shrinks a UTF-16 text
    // ASCII '0'..'9' maps to 0..9 and 'a'..'f' to 10..15. Any other character is taken as 'A' plus
    // its offset, so "3F" and "3f" both give 0x3F.
    auto nibble = [](unsigned char c) {
        int v = int(c) - 48;
        if (v >= 0 && v <= 9) return v;
        v = int(c) - 87;
        if (v >= 0 && v <= 15) return v;
        return int(c) - 55;
    };
    unsigned char* out;
    try {
        out = new unsigned char[n];
    } catch (std::bad_alloc const&) {
        // Allocation failure is reported as a COM out-of-memory error rather than std::bad_alloc.
        throw _com_error(E_OUTOFMEMORY);
    }
    for (unsigned i = 0; i < n; ++i)
        out[i] =
            static_cast<unsigned char>((nibble(narrow[2 * i]) << 4) + nibble(narrow[2 * i + 1]));
    return out;
}

// A null or invalid SID gives empty text. Otherwise every byte of the SID is hex-encoded.
OrvString OrvString::convertSidHexSid(void* sid) {
    OrvString hex;
    if (sid == nullptr || !IsValidSid(sid)) return hex;
    DWORD len = GetLengthSid(sid);
    if (len != 0) hex.binHex(static_cast<unsigned char*>(sid), len);
    return hex;
}

// Drops the last '-' piece, so a user SID becomes its domain SID: "S-1-5-21-1-2-3-1001" gives
// "S-1-5-21-1-2-3". Fewer than two pieces gives empty text.
void OrvString::formatSecurityPrincipalSidDomainSid() {
    OrvStringA parts;
    parts.parse(u'-', *this);
    std::u16string out;
    if (parts.entries() >= 2) {
        for (unsigned i = 0; i + 1 < parts.entries(); ++i) {
            if (i) out.push_back(u'-');
            out.append(parts.index(i).view());
        }
    }
    setText(std::move(out));
}

OrvString OrvString::convertSecurityPrincipalSidDomainSid() const {
    OrvString copy(*this);
    copy.formatSecurityPrincipalSidDomainSid();
    return copy;
}
