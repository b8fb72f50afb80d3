/*
 * Implements the Windows SID and security-descriptor functions over sec::Sid and
 * sec::SecurityDescriptor. Raw PSID arguments are read through rawSid, which trusts the header's
 * sub-authority count to decide how many bytes to read, so every pointer form relies on the
 * caller's memory holding a whole SID. Anything handed back to the caller is a malloc'd copy made
 * by heapCopy, which is why FreeSid releases with std::free. Failures go through failWith, which
 * sets the thread's last error and returns 0, so each BOOL function reports a Windows error code
 * the way callers check it.
 */
#include "platform/security/winsec.h"

#include "platform/security/descriptor.h"
#include "platform/security/sddl.h"
#include "platform/security/textutil.h"
#include "platform/security/wellknown.h"
#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads a SID behind a raw pointer the way Windows does: header first, then as many
// sub-authorities as it announces.
std::optional<sec::Sid> rawSid(PSID p) {
    // A null pointer yields no SID instead of a read.
    if (!p) return std::nullopt;
    auto const* b = static_cast<BYTE const*>(p);
    // Byte 0 is the revision and byte 1 the sub-authority count. Both are checked before the
    // length is computed, so the read stays bounded: a count of 5 reads 8 + 4 * 5 = 28 bytes.
    if (b[0] != sec::Sid::kRevision || b[1] > sec::Sid::kMaxSubAuthorities) return std::nullopt;
    return sec::Sid::readFrom(std::span<BYTE const>(b, 8 + 4 * std::size_t(b[1])));
}

// Copies count elements into malloc'd memory the caller releases through the C heap. When
// allocation fails it returns null and copies nothing.
template <class T> T* heapCopy(T const* data, std::size_t count) {
    auto* out = static_cast<T*>(std::malloc(count * sizeof(T)));
    if (out) std::memcpy(out, data, count * sizeof(T));
    return out;
}

// Sets the thread's last error and returns FALSE, so a failing function can end with return
// failWith(code).
BOOL failWith(DWORD code) {
    SetLastError(code);
    return 0;
}

// Hands the caller a heap copy of the SID's serialized bytes. On allocation failure *out is null
// and the last error is ERROR_NOT_ENOUGH_MEMORY.
BOOL handOutSid(sec::Sid const& s, PSID* out) {
    auto bytes = s.bytes();
    *out = heapCopy(bytes.data(), bytes.size());
    return *out ? 1 : failWith(ERROR_NOT_ENOUGH_MEMORY);
}

// Tries the S-1-... form first, then an SDDL alias resolved with an empty domain context, so only
// aliases that need no domain SID succeed.
std::optional<sec::Sid> sidFromText(std::string_view text) {
    if (auto s = sec::Sid::fromString(text)) return s;
    return sec::SidFromSddlAlias(text);
}

} // namespace

BOOL IsValidSid(PSID sid) {
    return rawSid(sid) ? 1 : 0;
}

// Returns 0 for an invalid SID; a valid SID is at least 8 bytes, so 0 is never a real length.
DWORD GetLengthSid(PSID sid) {
    auto s = rawSid(sid);
    return s ? static_cast<DWORD>(s->length()) : 0;
}

// An 8-byte header plus 4 bytes per sub-authority: 2 sub-authorities give 16.
DWORD GetSidLengthRequired(BYTE n) {
    return 8 + 4 * DWORD(n);
}

BOOL EqualSid(PSID a, PSID b) {
    auto x = rawSid(a), y = rawSid(b);
    // The last error is cleared first so a caller can tell FALSE meaning unequal (ERROR_SUCCESS)
    // from FALSE meaning invalid input (ERROR_INVALID_SID).
    SetLastError(ERROR_SUCCESS);
    if (!x || !y) return failWith(ERROR_INVALID_SID);
    return *x == *y ? 1 : 0;
}

BOOL EqualPrefixSid(PSID a, PSID b) {
    auto x = rawSid(a), y = rawSid(b);
    if (!x || !y) return failWith(ERROR_INVALID_SID);
    // The same count and the same parent mean the two differ at most in the last sub-authority, so
    // S-1-5-21-1-2-3-500 and S-1-5-21-1-2-3-512 match.
    return x->subAuthorityCount() == y->subAuthorityCount() && x->parent() == y->parent();
}

BOOL CopySid(DWORD destLength, PSID dest, PSID src) {
    auto s = rawSid(src);
    if (!s) return failWith(ERROR_INVALID_SID);
    // Checked after the source is validated, so a bad source reports ERROR_INVALID_SID and not a
    // size error.
    if (!dest || destLength < s->length()) return failWith(ERROR_INSUFFICIENT_BUFFER);
    auto bytes = s->bytes();
    std::memcpy(dest, bytes.data(), bytes.size());
    return 1;
}

BOOL AllocateAndInitializeSid(SID_IDENTIFIER_AUTHORITY const* authority, BYTE count, DWORD s0,
                              DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7,
                              PSID* sid) {
    // A count above 8 is rejected because only s0 to s7 exist.
    if (!authority || !sid || count > 8) return failWith(ERROR_INVALID_PARAMETER);
    std::uint64_t auth = 0;
    // The six authority bytes are big-endian: {0,0,0,0,0,5} gives 5.
    for (BYTE v : authority->Value)
        auth = auth << 8 | v;
    std::uint32_t subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    // Only the first count sub-authorities are used, and the remaining arguments are ignored.
    auto s = sec::Sid::make(auth, std::span<std::uint32_t const>(subs, count));
    return handOutSid(*s, sid);
}

// Pairs with heapCopy's malloc. It always returns null.
void* FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

BOOL ConvertSidToStringSidW(PSID sid, WCHAR** out) {
    auto s = rawSid(sid);
    // The output pointer is checked before the SID, so a null out reports ERROR_INVALID_PARAMETER
    // even when the SID is also bad.
    if (!out) return failWith(ERROR_INVALID_PARAMETER);
    if (!s) return failWith(ERROR_INVALID_SID);
    std::u16string text = s->toWString();
    *out = heapCopy(text.c_str(), text.size() + 1);
    return *out ? 1 : failWith(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL ConvertSidToStringSidA(PSID sid, char** out) {
    auto s = rawSid(sid);
    if (!out) return failWith(ERROR_INVALID_PARAMETER);
    if (!s) return failWith(ERROR_INVALID_SID);
    std::string text = s->toString();
    *out = heapCopy(text.c_str(), text.size() + 1);
    return *out ? 1 : failWith(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL ConvertStringSidToSidW(WCHAR const* text, PSID* sid) {
    if (!text || !sid) return failWith(ERROR_INVALID_PARAMETER);
    std::string narrow;
    // A SID string is plain ASCII, so any non-ASCII character fails as an invalid SID instead of
    // being narrowed.
    if (!sec::detail::asciiFromWide(std::u16string_view(text), narrow))
        return failWith(ERROR_INVALID_SID);
    auto s = sidFromText(narrow);
    if (!s) return failWith(ERROR_INVALID_SID);
    return handOutSid(*s, sid);
}

BOOL ConvertStringSidToSidA(char const* text, PSID* sid) {
    if (!text || !sid) return failWith(ERROR_INVALID_PARAMETER);
    auto s = sidFromText(text);
    if (!s) return failWith(ERROR_INVALID_SID);
    return handOutSid(*s, sid);
}

bool IsValidSid(std::span<BYTE const> bytes) {
    return sec::Sid::fromBytes(bytes).has_value();
}

bool IsValidSecurityDescriptor(std::span<BYTE const> b) {
    return sec::SecurityDescriptor::parse(b).has_value();
}

DWORD GetSecurityDescriptorLength(std::span<BYTE const> b) {
    // The extent of the parts, not of the buffer: what a copy of the descriptor needs.
    if (!sec::SecurityDescriptor::parse(b)) return 0;
    // Starts at the fixed header length, so a descriptor with no parts still reports the header's
    // size.
    std::size_t end = SECURITY_DESCRIPTOR_MIN_LENGTH;
    auto extent = [&](std::size_t off, std::size_t len) {
        // An offset of 0 means the part is absent and adds nothing. Otherwise the end grows to
        // cover it, so the result is the furthest byte any part reaches.
        if (off && off + len > end) end = off + len;
    };
    auto sd = *sec::SecurityDescriptor::parse(b);
    // Offsets 4, 8, 12 and 16 of the self-relative header hold the owner, group, SACL and DACL
    // offsets. For example, a DACL at 20 of size 28 gives 48.
    extent(sec::detail::getLe32(b.data() + 4), sd.owner ? sd.owner->length() : 0);
    extent(sec::detail::getLe32(b.data() + 8), sd.group ? sd.group->length() : 0);
    extent(sec::detail::getLe32(b.data() + 12), sd.sacl ? sd.sacl->size() : 0);
    extent(sec::detail::getLe32(b.data() + 16), sd.dacl ? sd.dacl->size() : 0);
    return static_cast<DWORD>(end);
}

BOOL ConvertSecurityDescriptorToStringSecurityDescriptorW(std::span<BYTE const> b, DWORD revision,
                                                          SECURITY_INFORMATION info, WCHAR** out,
                                                          DWORD* outLength) {
    if (!out) return failWith(ERROR_INVALID_PARAMETER);
    // Only SDDL revision 1 is accepted.
    if (revision != SDDL_REVISION_1) return failWith(ERROR_UNKNOWN_REVISION);
    DWORD err = ERROR_INVALID_SECURITY_DESCR;
    // parse may set its own error code in err; if it sets none, err keeps
    // ERROR_INVALID_SECURITY_DESCR.
    auto sd = sec::SecurityDescriptor::parse(b, &err);
    if (!sd) return failWith(err);
    auto text = sec::ToSddlW(*sd, {}, info);
    if (!text) return failWith(ERROR_INVALID_ACL);
    *out = heapCopy(text->c_str(), text->size() + 1);
    if (!*out) return failWith(ERROR_NOT_ENOUGH_MEMORY);
    // The reported length counts the terminating null.
    if (outLength) *outLength = static_cast<DWORD>(text->size() + 1);
    return 1;
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(WCHAR const* text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* out,
                                                          DWORD* outLength) {
    if (!text || !out) return failWith(ERROR_INVALID_PARAMETER);
    if (revision != SDDL_REVISION_1) return failWith(ERROR_UNKNOWN_REVISION);
    auto sd = sec::FromSddl(std::u16string_view(text));
    // Any SDDL parse failure reports ERROR_INVALID_PARAMETER; no finer code is given.
    if (!sd) return failWith(ERROR_INVALID_PARAMETER);
    auto bytes = sd->serialize();
    *out = heapCopy(bytes.data(), bytes.size());
    if (!*out) return failWith(ERROR_NOT_ENOUGH_MEMORY);
    if (outLength) *outLength = static_cast<DWORD>(bytes.size());
    return 1;
}
