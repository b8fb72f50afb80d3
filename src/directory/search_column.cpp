// Search columns as text.
#include "directory/search_column.h"

#include "platform/security/guid.h"
#include "platform/security/sid.h"

#include <cstdio>
#include <string>

namespace {

// Attribute names are compared through OrvString's icompare, and its result is returned as it
// stands.
bool NameIs(std::u16string const& name, char16_t const* wanted) {
    return OrvString(name).icompare(OrvString(wanted));
}

// binHex takes a non-const pointer, so the const is cast away, and the byte count is narrowed to
// unsigned.
OrvString Hex(std::vector<BYTE> const& bytes) {
    OrvString out;
    out.binHex(const_cast<BYTE*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    return out;
}

// Bytes that do not parse as a SID give empty text, whereas GuidText falls back to hex.
OrvString SidText(std::vector<BYTE> const& bytes) {
    std::optional<sec::Sid> sid = sec::Sid::fromBytes(bytes);
    return sid ? OrvString(sid->toString().c_str()) : OrvString();
}

// The registry form without its braces; bytes that are no GUID stay readable as hex.
OrvString GuidText(std::vector<BYTE> const& bytes) {
    std::optional<sec::Guid> guid = sec::Guid::fromBytes(bytes);
    return guid ? OrvString(guid->toWString()) : Hex(bytes);
}

// Values that are not strings are written in their usual text forms rather than reinterpreted
// as a string.
OrvString ValueText(ADSVALUE const& v) {
    switch (v.dwType) {
    case ADSTYPE_DN_STRING:
    case ADSTYPE_CASE_EXACT_STRING:
    case ADSTYPE_CASE_IGNORE_STRING:
    case ADSTYPE_PRINTABLE_STRING:
    case ADSTYPE_NUMERIC_STRING:
        // All five string types are read through the CaseIgnoreString member.
        return OrvString(v.CaseIgnoreString);
    case ADSTYPE_BOOLEAN:
        return OrvString(v.Boolean ? "true" : "false");
    case ADSTYPE_INTEGER:
        return OrvString(std::to_string(v.Integer).c_str());
    case ADSTYPE_LARGE_INTEGER:
        return OrvString(std::to_string(v.LargeInteger).c_str());
    case ADSTYPE_UTC_TIME: {
        char text[64];
        SYSTEMTIME const& t = v.UTCTime;
        // Gives a four-digit year, then two digits each for month, day, hour, minute and second,
        // then ".0Z". That is 17 characters, so 64 bytes leave room to spare.
        std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u.0Z", t.wYear, t.wMonth, t.wDay,
                      t.wHour, t.wMinute, t.wSecond);
        return OrvString(text);
    }
    default:
        // Any other type, octet strings included, is shown as the hex of its OctetString member.
        return Hex(v.OctetString);
    }
}

} // namespace

OrvString ColumnText(ADS_SEARCH_COLUMN const& column) {
    OrvString text;
    // A column with no values gives empty text.
    if (column.pADsValues.empty()) return text;
    // For types other than octet strings, only the first value is read.
    if (column.dwADsType != ADSTYPE_OCTET_STRING) return ValueText(column.pADsValues.front());
    bool sid = NameIs(column.pszAttrName, u"objectSID");
    bool guid = NameIs(column.pszAttrName, u"objectGUID");
    if (!sid && !guid) return Hex(column.pADsValues.front().OctetString);
    // Each value overwrites the text, so the last one wins. With three objectGUID values, the
    // result is the third's GUID text.
    for (ADSVALUE const& v : column.pADsValues)
        text = sid ? SidText(v.OctetString) : GuidText(v.OctetString);
    return text;
}
