/*
 * Maps LDAP attribute names to ADSI syntaxes and converts the server's text values to and from
 * ADSVALUE and Variant forms. Names are looked up lower-cased and without ';' options in fixed
 * tables, and unknown names count as case-ignore strings. ToAdsValue and ToVariant convert each
 * value by that syntax, turning generalized times into FILETIME ticks and then into calendar
 * fields. FromVariant flattens a Variant back into text values.
 */
#include "platform/ads/syntax.h"

#include "platform/win/ascii.h"
#include "platform/win/codepage.h"

#include <charconv>
#include <cstring>

namespace ads {
namespace {

struct SyntaxEntry {
    char const* name;
    ADSTYPE type;
};

// Lower-case names; the schema subset of the directory the library works with.
constexpr SyntaxEntry kSyntax[] = {
    {"distinguishedname", ADSTYPE_DN_STRING},
    {"member", ADSTYPE_DN_STRING},
    {"memberof", ADSTYPE_DN_STRING},
    {"objectcategory", ADSTYPE_DN_STRING},
    {"manager", ADSTYPE_DN_STRING},
    {"managedby", ADSTYPE_DN_STRING},
    {"ncname", ADSTYPE_DN_STRING},
    {"defaultnamingcontext", ADSTYPE_DN_STRING},
    {"configurationnamingcontext", ADSTYPE_DN_STRING},
    {"rootdomainnamingcontext", ADSTYPE_DN_STRING},
    {"schemanamingcontext", ADSTYPE_DN_STRING},
    {"trustparent", ADSTYPE_DN_STRING},
    {"serverreference", ADSTYPE_DN_STRING},
    {"grouptype", ADSTYPE_INTEGER},
    {"useraccountcontrol", ADSTYPE_INTEGER},
    {"primarygroupid", ADSTYPE_INTEGER},
    {"primarygrouptoken", ADSTYPE_INTEGER},
    {"ntmixeddomain", ADSTYPE_INTEGER},
    {"samaccounttype", ADSTYPE_INTEGER},
    {"instancetype", ADSTYPE_INTEGER},
    {"systemflags", ADSTYPE_INTEGER},
    {"trustattributes", ADSTYPE_INTEGER},
    {"trustdirection", ADSTYPE_INTEGER},
    {"trusttype", ADSTYPE_INTEGER},
    {"flags", ADSTYPE_INTEGER},
    {"admincount", ADSTYPE_INTEGER},
    {"msds-behavior-version", ADSTYPE_INTEGER},
    {"domainfunctionality", ADSTYPE_INTEGER},
    {"forestfunctionality", ADSTYPE_INTEGER},
    {"accountexpires", ADSTYPE_LARGE_INTEGER},
    {"pwdlastset", ADSTYPE_LARGE_INTEGER},
    {"lastlogon", ADSTYPE_LARGE_INTEGER},
    {"lastlogontimestamp", ADSTYPE_LARGE_INTEGER},
    {"lockouttime", ADSTYPE_LARGE_INTEGER},
    {"badpasswordtime", ADSTYPE_LARGE_INTEGER},
    {"maxpwdage", ADSTYPE_LARGE_INTEGER},
    {"minpwdage", ADSTYPE_LARGE_INTEGER},
    {"usnchanged", ADSTYPE_LARGE_INTEGER},
    {"usncreated", ADSTYPE_LARGE_INTEGER},
    {"objectguid", ADSTYPE_OCTET_STRING},
    {"objectsid", ADSTYPE_OCTET_STRING},
    {"tokengroups", ADSTYPE_OCTET_STRING},
    {"sidhistory", ADSTYPE_OCTET_STRING},
    {"securityidentifier", ADSTYPE_OCTET_STRING},
    {"schemaidguid", ADSTYPE_OCTET_STRING},
    {"attributesecurityguid", ADSTYPE_OCTET_STRING},
    {"unicodepwd", ADSTYPE_OCTET_STRING},
    {"ntsecuritydescriptor", ADSTYPE_NT_SECURITY_DESCRIPTOR},
    {"isdeleted", ADSTYPE_BOOLEAN},
    {"iscriticalsystemobject", ADSTYPE_BOOLEAN},
    {"showinadvancedviewonly", ADSTYPE_BOOLEAN},
    {"whencreated", ADSTYPE_UTC_TIME},
    {"whenchanged", ADSTYPE_UTC_TIME},
};

// Compared against the base name, so "tokenGroups;range=0-9" counts as constructed too.
constexpr char const* kConstructed[] = {
    "canonicalname",     "primarygrouptoken",   "tokengroups",
    "allowedattributes", "allowedchildclasses", "msds-user-account-control-computed"};

// "Member;Range=0-1499" becomes "member"; a name without ';' is only lower-cased.
std::string baseName(std::string const& name) {
    std::string lower = AsciiLowerCopy(name);
    size_t semi = lower.find(';');
    return semi == std::string::npos ? lower : lower.substr(0, semi);
}

// Non-numeric text yields 0, because from_chars leaves v untouched on failure. Text with a numeric
// prefix yields that prefix, and a leading '+' is not accepted.
std::int64_t parseInt64(std::string const& s) {
    std::int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, with years counted from March so the
// leap day falls last; 146097 is the number of days in 400 years. Example: (1970, 1, 1) gives y
// 1969, era 4, yoe 369, doy 306 and doe 135080, and 4*146097+135080-719468 = 0.
int daysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    int const era = (y >= 0 ? y : y - 399) / 400;
    unsigned const yoe = static_cast<unsigned>(y - era * 400);
    unsigned const doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
}

} // namespace

ADSTYPE AttributeSyntax(std::string const& name) {
    std::string base = baseName(name);
    for (SyntaxEntry const& e : kSyntax)
        if (base == e.name) return e.type;
    return ADSTYPE_CASE_IGNORE_STRING;
}

bool IsConstructedAttribute(std::string const& name) {
    std::string base = baseName(name);
    for (char const* c : kConstructed)
        if (base == c) return true;
    return false;
}

// Reads the first 14 characters as YYYYMMDDHHMMSS and ignores anything after them, such as a
// fraction or zone. Fewer than 14 leading digits or an out-of-range field gives null. Seconds up
// to 60 pass, and days are checked only against 1-31.
std::optional<std::int64_t> GeneralizedTimeToFileTime(std::string const& t) {
    if (t.size() < 14) return std::nullopt;
    for (int i = 0; i < 14; ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
    auto num = [&](int at, int len) { return std::stoi(t.substr(at, len)); };
    int y = num(0, 4), mo = num(4, 2), d = num(6, 2), h = num(8, 2), mi = num(10, 2),
        s = num(12, 2);
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    std::int64_t secs = days * 86400 + h * 3600 + mi * 60 + s;
    // Ten million ticks per second, added to kFileTime1970.
    return kFileTime1970 + secs * 10000000LL;
}

SYSTEMTIME FileTimeToSystemTime(std::int64_t fileTime) {
    std::int64_t ticks = fileTime - kFileTime1970;
    std::int64_t secs = ticks / 10000000LL;
    std::int64_t ms = (ticks % 10000000LL) / 10000;
    // The % results take the dividend's sign, so times before the epoch borrow one second, or one
    // day, to keep ms and rem non-negative.
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Civil from days (proleptic Gregorian).
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    SYSTEMTIME st{};
    // Months are counted from March, so mp 10 and 11 become January and February of the following
    // year.
    st.wYear = static_cast<WORD>(y + (m <= 2));
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    // Day 0 gives (0+11)%7 = 4, Thursday with Sunday as 0; the +11 keeps remainders down to -6
    // from going negative.
    st.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    st.wHour = static_cast<WORD>(rem / 3600);
    st.wMinute = static_cast<WORD>((rem / 60) % 60);
    st.wSecond = static_cast<WORD>(rem % 60);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

// Integer text parses as 64 bits and wraps through the DWORD cast to its 32-bit two's complement.
// Every string syntax fills all five string members with the same text.
ADSVALUE ToAdsValue(ADSTYPE type, std::string const& wire) {
    ADSVALUE v;
    v.dwType = type;
    switch (type) {
    case ADSTYPE_BOOLEAN:
        v.Boolean = AsciiIEquals(wire, "TRUE") ? TRUE : FALSE;
        break;
    case ADSTYPE_INTEGER:
        v.Integer = static_cast<DWORD>(parseInt64(wire));
        break;
    case ADSTYPE_LARGE_INTEGER:
        v.LargeInteger = parseInt64(wire);
        break;
    case ADSTYPE_OCTET_STRING:
    case ADSTYPE_NT_SECURITY_DESCRIPTOR:
        v.OctetString.assign(wire.begin(), wire.end());
        break;
    case ADSTYPE_UTC_TIME:
        // A time that does not parse leaves UTCTime unassigned.
        if (auto ft = GeneralizedTimeToFileTime(wire)) v.UTCTime = FileTimeToSystemTime(*ft);
        break;
    default: {
        std::u16string s = AnsiToWide(wire);
        v.DNString = v.CaseExactString = v.CaseIgnoreString = v.PrintableString = v.NumericString =
            s;
        break;
    }
    }
    return v;
}

Variant ToVariant(ADSTYPE type, std::string const& wire) {
    switch (type) {
    case ADSTYPE_BOOLEAN:
        // Only "TRUE", in any case, is true.
        return Variant(AsciiIEquals(wire, "TRUE"));
    case ADSTYPE_INTEGER:
        return Variant(static_cast<std::int32_t>(parseInt64(wire)));
    case ADSTYPE_LARGE_INTEGER:
        return Variant(parseInt64(wire));
    case ADSTYPE_OCTET_STRING:
    case ADSTYPE_NT_SECURITY_DESCRIPTOR:
        return Variant(Variant::Bytes(wire.begin(), wire.end()));
    case ADSTYPE_UTC_TIME:
        if (auto ft = GeneralizedTimeToFileTime(wire))
            return Variant(Variant::Date{FileTimeToVariantDate(*ft)});
        return Variant(AnsiToWide(wire));
    default:
        return Variant(AnsiToWide(wire));
    }
}

// One value gives a scalar; none or several give an array, so an empty list becomes an empty
// array.
Variant ToVariant(ADSTYPE type, std::vector<std::string> const& wire) {
    if (wire.size() == 1) return ToVariant(type, wire.front());
    Variant::Array a;
    for (auto const& w : wire)
        a.push_back(ToVariant(type, w));
    return Variant(std::move(a));
}

// Appends to out without clearing it and flattens arrays recursively. An element of unsupported
// type fails the call, with the earlier values already appended. Booleans become "TRUE" or
// "FALSE", the text ToVariant reads back.
bool FromVariant(Variant const& v, std::vector<std::string>& out) {
    if (auto s = v.bstr()) {
        out.push_back(WideToAnsi(*s));
    } else if (auto i = v.lVal()) {
        out.push_back(std::to_string(*i));
    } else if (auto l = v.llVal()) {
        out.push_back(std::to_string(*l));
    } else if (auto b = v.boolVal()) {
        out.push_back(*b ? "TRUE" : "FALSE");
    } else if (auto bytes = v.bytes()) {
        out.emplace_back(bytes->begin(), bytes->end());
    } else if (auto a = v.array()) {
        for (auto const& e : *a)
            if (!FromVariant(e, out)) return false;
    } else {
        return false;
    }
    return true;
}

} // namespace ads
